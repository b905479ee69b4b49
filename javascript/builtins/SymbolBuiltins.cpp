/*
 * Implements the Symbol function, its registry functions and the members of Symbol.prototype as
 * native callbacks, and installs them in the current realm. Each callback writes its result
 * through out and reports an error by throwing through the runtime. The prototype callbacks first
 * unwrap their receiver with ThisSymbolValue, so a bare symbol and a wrapper object give the same
 * answer. Symbols are PrimitiveString cells, so a description is read with the same Data and
 * Length calls as a string's text. Runtime::SetUpSymbol fills a prototype that the realm must
 * already hold.
 */
#include "javascript/builtins/SymbolBuiltins.h"

#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Pairs a property name on the Symbol function with the runtime slot that holds the symbol
        // itself.
        struct WellKnownSymbolConstant
        {
            const char* name;
            WellKnown slot;
        };

        // SetUpSymbol walks this table, so a well-known symbol becomes visible to scripts through
        // an entry here.
        constexpr WellKnownSymbolConstant WellKnownSymbolConstants[] = {
            {"asyncIterator", WellKnown::SymbolAsyncIterator},
            {"hasInstance", WellKnown::SymbolHasInstance},
            {"isConcatSpreadable", WellKnown::SymbolIsConcatSpreadable},
            {"iterator", WellKnown::SymbolIterator},
            {"match", WellKnown::SymbolMatch},
            {"matchAll", WellKnown::SymbolMatchAll},
            {"replace", WellKnown::SymbolReplace},
            {"search", WellKnown::SymbolSearch},
            {"species", WellKnown::SymbolSpecies},
            {"split", WellKnown::SymbolSplit},
            {"toPrimitive", WellKnown::SymbolToPrimitive},
            {"toStringTag", WellKnown::SymbolToStringTag},
            {"unscopables", WellKnown::SymbolUnscopables},
        };

        void SymbolConstructor(Value* out, CallContext* context)
        {
            // A set newTarget means the call came through new. It is refused before the argument
            // is converted, so no script conversion code runs first.
            if (context->newTarget != nullptr)
                context->runtime->ThrowTypeError(core::StringView("Symbol is not a constructor"));
            const Value* description = context->Argument(0);
            // The false flag keeps Symbol() apart from Symbol(""): both have length 0, but the
            // description getter answers undefined for the first and an empty string for the
            // second.
            if (description->IsUndefined())
            {
                *out = Value(PrimitiveString::NewSymbol(nullptr, 0, false));
                return;
            }
            // The conversion can run script and can throw. The reference keeps the text alive
            // until NewSymbol has read it.
            StringRef text = ToString(context->runtime, *description);
            *out = Value(PrimitiveString::NewSymbol(text->Data(), text->Length(), true));
        }

        void SymbolForKey(Value* out, CallContext* context)
        {
            // Undefined gets no special treatment here, unlike in the constructor: Symbol.for()
            // uses the key "undefined".
            StringRef key = ToString(context->runtime, *context->Argument(0));
            *out = Value(context->runtime->SymbolFor(key.Get()));
        }

        // Finds the key by a linear scan of the registered symbols, so the cost grows with their
        // number.
        void SymbolKeyFor(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            const Value* symbol = context->Argument(0);
            // A Symbol wrapper object is refused too; only the prototype callbacks unwrap one.
            if (!symbol->IsSymbol())
            {
                core::String message;
                core::Format(message, "{0} is not a symbol", DescribeValue(runtime, *symbol));
                runtime->ThrowTypeError(message.View());
            }
            *out = Value();
            for (const StringRef& registered : runtime->RegisteredSymbols())
            {
                // The match is by cell identity, not by text: after Symbol.for("a"), a separate
                // Symbol("a") still yields the undefined stored before the loop. On a match the
                // result is a new string built from the symbol's text, not the symbol cell.
                if (registered.Get() == symbol->AsString())
                {
                    *out = Value(PrimitiveString::New(registered->Data(), registered->Length()));
                    return;
                }
            }
        }

        // A symbol without a description and one with an empty description both print as
        // "Symbol()", since only the length is consulted.
        void SymbolPrototypeToString(Value* out, CallContext* context)
        {
            PrimitiveString* symbol = ThisSymbolValue(context, core::StringView("toString"));
            static constexpr char16_t Prefix[] = u"Symbol(";
            // The array's size includes the terminating zero: 8 units less 1 leaves the 7 of
            // "Symbol(".
            constexpr uint64_t PrefixLength = sizeof(Prefix) / sizeof(char16_t) - 1;
            core::Array<char16_t> units;
            // Room for the prefix, the description and the closing parenthesis: 7 + 2 + 1 = 10
            // units for the description "id".
            units.Reserve(PrefixLength + symbol->Length() + 1);
            for (uint64_t i = 0; i < PrefixLength; ++i)
                units.PushBack(Prefix[i]);
            for (uint64_t i = 0; i < symbol->Length(); ++i)
                units.PushBack(symbol->Data()[i]);
            units.PushBack(u')');
            *out = Value(PrimitiveString::New(units.Data(), units.Count()));
        }

        // Serves both as valueOf and as the Symbol.toPrimitive method. It reads no arguments, so
        // the conversion hint has no effect.
        void SymbolPrototypeValueOf(Value* out, CallContext* context)
        {
            *out = Value::FromString(ThisSymbolValue(context, core::StringView("valueOf")));
        }

        void SymbolPrototypeDescription(Value* out, CallContext* context)
        {
            PrimitiveString* symbol = ThisSymbolValue(context, core::StringView("description"));
            // The flag decides, not the length, because an empty description must come back as a
            // string.
            if (symbol->HasDescription())
                *out = Value(PrimitiveString::New(symbol->Data(), symbol->Length()));
            else
                *out = Value();
        }
    }

    PrimitiveString* ThisSymbolValue(CallContext* context, core::StringView methodName)
    {
        const Value& receiver = *context->thisValue;
        if (receiver.IsSymbol())
            return receiver.AsString();
        // The object test must precede the cast to Object, and the kind test the cast to
        // PrimitiveObject; each cast relies on the check before it.
        if (receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::SymbolWrapper)
            return static_cast<PrimitiveObject*>(receiver.AsCell())->Primitive().AsString();
        // Reaching this point means the receiver has no symbol. The function has no return value
        // to give here and leaves by the throw.
        core::String message;
        core::Format(message, "Symbol.prototype.{0} requires that 'this' be a Symbol", methodName);
        context->runtime->ThrowTypeError(message.View());
    }

    void Runtime::SetUpSymbol()
    {
        Object* prototype = CurrentRealm()->Fixed(FixedIntrinsic::SymbolPrototype);
        // This reference stays in scope to the end of the function because symbol below is a plain
        // pointer to the same object.
        CellRef constructor = NewConstructor(core::StringView("Symbol"), SymbolConstructor, 0, prototype);
        Object* symbol = constructor.As<Object>();
        // Enumerable is left out, so these functions do not appear in a for-in loop over Symbol.
        constexpr uint8_t Method = PropertyAttribute::Writable | PropertyAttribute::Configurable;
        {
            CellRef function = NewNativeFunction(core::StringView("for"), SymbolForKey, 1, nullptr);
            symbol->DefineDataProperty(core::StringView("for"), Value::FromCell(function.Get()), Method);
        }
        {
            CellRef function = NewNativeFunction(core::StringView("keyFor"), SymbolKeyFor, 1, nullptr);
            symbol->DefineDataProperty(core::StringView("keyFor"), Value::FromCell(function.Get()), Method);
        }
        // Attributes of 0 make the constants read-only, non-enumerable and non-configurable, so a
        // script cannot replace or delete Symbol.iterator.
        for (const WellKnownSymbolConstant& constant : WellKnownSymbolConstants)
            symbol->DefineDataProperty(core::StringView(constant.name), Value::FromString(WellKnownName(constant.slot)),
                                       0);

        DefineNativeMethodOnDemand(prototype, core::StringView("toString"), SymbolPrototypeToString, 0, nullptr);
        DefineNativeMethodOnDemand(prototype, core::StringView("valueOf"), SymbolPrototypeValueOf, 0, nullptr);
        DefineNativeAccessor(prototype, core::StringView("description"), SymbolPrototypeDescription, nullptr,
                             PropertyAttribute::Configurable, nullptr);
        // The key is a symbol, not a name. Without Writable, plain assignment cannot replace the
        // method, though a script can still redefine it.
        DefineNativeMethodByKey(prototype, WellKnownName(WellKnown::SymbolToPrimitive), SymbolPrototypeValueOf, 1,
                                PropertyAttribute::Configurable);
        // Object.prototype.toString reads this tag, which is how a symbol comes to print as
        // "[object Symbol]" there.
        prototype->SetOwnProperty(WellKnownName(WellKnown::SymbolToStringTag),
                                  PropertyDescriptor::Data(Value(NewString(core::StringView("Symbol"))),
                                                           PropertyAttribute::Configurable));
    }
}
