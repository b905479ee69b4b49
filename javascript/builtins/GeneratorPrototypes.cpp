/*
 * Sets up the prototypes and constructors of generators, async functions and async generators, and
 * routes next, return and throw to the interpreter. The interpreter is reached through two
 * function pointers that SetGeneratorEntries stores; until then a resume fails with a TypeError,
 * thrown for generators and delivered as a rejected promise for async generators.
 * Runtime::SetUpGenerators builds the objects from the instance prototype outwards, because the
 * function prototypes and constructors point back at it. It expects the iterator prototypes to be
 * in their intrinsic slots and takes the global Function as parent of the constructors, so both
 * belong before it.
 */
#include "javascript/builtins/GeneratorPrototypes.h"

#include "core/Format.h"
#include "javascript/builtins/DynamicFunction.h"
#include "javascript/builtins/IntrinsicSlots.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Both pointers are shared by all runtimes and realms in the process, not kept per
        // Runtime.
        GeneratorResumeEntry generatorResumeEntry = nullptr;
        AsyncGeneratorEnqueueEntry asyncGeneratorEnqueueEntry = nullptr;

        // Common body of the three generator methods; method is used just for the error text,
        // while mode tells the interpreter what to do at the point of suspension.
        void ResumeThisGenerator(Value* out, CallContext* context, const char* method, ResumeMode mode)
        {
            Runtime* runtime = context->runtime;
            const Value& receiver = *context->thisValue;
            // The kind test must come before the entry call, which receives the receiver as a bare
            // Object pointer. An object that merely inherits from the generator prototype is
            // turned down here.
            if (!receiver.IsObject() || static_cast<Object*>(receiver.AsCell())->Kind() != ObjectKind::Generator)
            {
                core::String message;
                core::Format(message, "{0} method called on incompatible receiver {1}", method,
                             DescribeValue(runtime, receiver));
                runtime->ThrowTypeError(message.View());
            }
            if (generatorResumeEntry == nullptr)
                runtime->ThrowTypeError(core::StringView("Generators cannot be resumed: the interpreter has no entry for them"));
            // The entry writes its result straight into out.
            generatorResumeEntry(runtime, static_cast<Object*>(receiver.AsCell()), mode, *context->Argument(0), *out);
        }

        void GeneratorNext(Value* out, CallContext* context) { ResumeThisGenerator(out, context, "next", ResumeMode::Next); }
        void GeneratorReturn(Value* out, CallContext* context)
        {
            ResumeThisGenerator(out, context, "return", ResumeMode::Return);
        }
        void GeneratorThrow(Value* out, CallContext* context) { ResumeThisGenerator(out, context, "throw", ResumeMode::Throw); }

        // The receiver check of an async generator is a rejection, never a throw.
        void EnqueueThisAsyncGenerator(Value* out, CallContext* context, ResumeMode mode)
        {
            Runtime* runtime = context->runtime;
            const Value& receiver = *context->thisValue;
            const bool isAsyncGenerator =
                receiver.IsObject() && static_cast<Object*>(receiver.AsCell())->Kind() == ObjectKind::AsyncGenerator;
            // Two conditions share the failure path below: a wrong receiver and a missing
            // interpreter entry. They differ in the message alone.
            if (isAsyncGenerator && asyncGeneratorEnqueueEntry != nullptr)
            {
                asyncGeneratorEnqueueEntry(runtime, static_cast<Object*>(receiver.AsCell()), mode, *context->Argument(0),
                                           *out);
                return;
            }
            core::String message;
            if (isAsyncGenerator)
                message.AppendView(core::StringView("Async generators cannot be resumed: the interpreter has no entry for them"));
            else
                core::Format(message, "AsyncGenerator method called on incompatible receiver {0}",
                             DescribeValue(runtime, receiver));
            // The caller gets an ordinary promise that is already rejected with the TypeError, so
            // code that awaits the result handles this like any other failure.
            CellRef promise = runtime->NewPromise();
            runtime->RejectPromise(promise.As<PromiseObject>(),
                                   Value(runtime->NewError(static_cast<uint8_t>(ErrorKind::TypeError), message.View())));
            *out = Value(static_cast<CellRef&&>(promise));
        }

        void AsyncGeneratorNext(Value* out, CallContext* context) { EnqueueThisAsyncGenerator(out, context, ResumeMode::Next); }
        void AsyncGeneratorReturn(Value* out, CallContext* context)
        {
            EnqueueThisAsyncGenerator(out, context, ResumeMode::Return);
        }
        void AsyncGeneratorThrow(Value* out, CallContext* context)
        {
            EnqueueThisAsyncGenerator(out, context, ResumeMode::Throw);
        }

        // The last argument tells CreateDynamicFunction which sort of function to make: 1 here, 2
        // for async functions and 3 for async generators.
        void GeneratorFunctionConstructor(Value* out, CallContext* context) { CreateDynamicFunction(out, context, 1); }
        void AsyncFunctionConstructor(Value* out, CallContext* context) { CreateDynamicFunction(out, context, 2); }
        void AsyncGeneratorFunctionConstructor(Value* out, CallContext* context)
        {
            CreateDynamicFunction(out, context, 3);
        }

        // Configurable alone, so a plain assignment cannot change the tag but a redefinition can.
        void DefineGeneratorTag(Runtime* runtime, Object* object, const char* tag)
        {
            object->SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                                   PropertyDescriptor::Data(Value(runtime->Intern(core::StringView(tag))),
                                                            PropertyAttribute::Configurable));
        }

        // Shared by the sync and async prototypes, which differ just in the callbacks passed in.
        // The three methods have length 1.
        void DefineResumeMethods(Runtime* runtime, Object* prototype, NativeCallback next, NativeCallback doReturn,
                                 NativeCallback doThrow)
        {
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView("next"), next, 1, nullptr);
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView("return"), doReturn, 1, nullptr);
            runtime->DefineNativeMethodOnDemand(prototype, core::StringView("throw"), doThrow, 1, nullptr);
        }

        // "prototype" of a function prototype object and the instance
        // prototype's "constructor" back to it, both configurable only.
        void LinkGeneratorPrototypes(Runtime* runtime, Object* functionPrototype, Object* instancePrototype)
        {
            // Writes the forward link. The "constructor" link back is written by SetUpGenerators
            // once the function prototype has its tag.
            functionPrototype->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype),
                                              PropertyDescriptor::Data(Value::FromCell(instancePrototype),
                                                                       PropertyAttribute::Configurable));
        }

        // One of the three constructors: not a global, its prototype the
        // realm's Function (or Function.prototype while there is none).
        Object* MakeGeneratorConstructor(Runtime* runtime, const char* name, NativeCallback body,
                                         Object* functionPrototype, Object* functionConstructor, uint32_t slot)
        {
            // Runtime::NewConstructor is not used, because it would publish the name on the global
            // object and make "constructor" writable.
            CellRef constructor = runtime->NewNativeFunction(core::StringView(name), body, 1, nullptr);
            auto* function = constructor.As<NativeFunction>();
            function->SetConstructor();
            // With no Function constructor the new function keeps the prototype that
            // NewNativeFunction gave it.
            if (functionConstructor != nullptr)
                function->SetPrototypeOf(functionConstructor);
            // Attributes of 0 here against Configurable for the link back below: the constructor's
            // "prototype" is permanent, while "constructor" can be redefined.
            function->SetOwnProperty(runtime->WellKnownName(WellKnown::Prototype),
                                     PropertyDescriptor::Data(Value::FromCell(functionPrototype), 0));
            functionPrototype->SetOwnProperty(runtime->WellKnownName(WellKnown::Constructor),
                                              PropertyDescriptor::Data(Value::FromCell(function),
                                                                       PropertyAttribute::Configurable));
            runtime->CurrentRealm()->SetIntrinsic(slot, function);
            return function;
        }
    }

    // Compares the native callback, not the function object, so the next method of another realm
    // matches too. The async next has a callback of its own and gives false, as do script
    // functions and primitives.
    bool IsGeneratorNextMethod(const Value& method) noexcept
    {
        if (!method.IsObject())
            return false;
        NativeFunction* function = static_cast<Object*>(method.AsCell())->AsNativeFunction();
        return function != nullptr && function->Callback() == GeneratorNext;
    }

    // Replaces both entries together; passing null for one brings back the TypeError for that
    // family of methods.
    void SetGeneratorEntries(GeneratorResumeEntry resume, AsyncGeneratorEnqueueEntry enqueue) noexcept
    {
        generatorResumeEntry = resume;
        asyncGeneratorEnqueueEntry = enqueue;
    }

    void Runtime::SetUpGenerators()
    {
        Realm* realm = CurrentRealm();
        Object* functionPrototype = realm->Fixed(FixedIntrinsic::FunctionPrototype);
        Value functionValue;
        // The well-known "function" is typeof's word; the global is "Function".
        StringRef functionName = Intern(core::StringView("Function"));
        // A raw read of the own property, so no getter runs during set-up. If the global is
        // absent, functionValue stays a non-object and the constructor pointer below becomes null.
        ReadOwnDataPropertyRaw(realm->GlobalObject(), functionName.Get(), functionValue);
        Object* functionConstructor = functionValue.IsObject() ? static_cast<Object*>(functionValue.AsCell()) : nullptr;

        // Instances of generators reach the iterator prototype through this object, which is how
        // they come to share its methods.
        CellRef generatorPrototype(m_heap.NewPlainObject(this, GetIntrinsic(IntrinsicSlot::IteratorPrototype)));
        Object* generator = generatorPrototype.As<Object>();
        DefineResumeMethods(this, generator, GeneratorNext, GeneratorReturn, GeneratorThrow);
        Value nextMethod;
        // Must follow DefineResumeMethods, which puts "next" in place. The slot is filled only
        // when the read yields an object.
        if (ReadOwnDataPropertyRaw(generator, WellKnownName(WellKnown::Next), nextMethod) && nextMethod.IsObject())
            realm->SetIntrinsic(IntrinsicSlot::GeneratorNext, static_cast<Object*>(nextMethod.AsCell()));
        DefineGeneratorTag(this, generator, "Generator");
        realm->SetIntrinsic(Realm::GeneratorPrototypeSlot, generator);

        CellRef generatorFunctionPrototype(m_heap.NewPlainObject(this, functionPrototype));
        Object* generatorFunction = generatorFunctionPrototype.As<Object>();
        LinkGeneratorPrototypes(this, generatorFunction, generator);
        DefineGeneratorTag(this, generatorFunction, "GeneratorFunction");
        // The "constructor" of the instance prototype is the function prototype object, not the
        // GeneratorFunction constructor. So generator.constructor is generatorFunction and
        // generatorFunction.prototype is generator, closing the loop.
        generator->SetOwnProperty(WellKnownName(WellKnown::Constructor),
                                  PropertyDescriptor::Data(Value::FromCell(generatorFunction), PropertyAttribute::Configurable));
        realm->SetIntrinsic(Realm::GeneratorFunctionPrototypeSlot, generatorFunction);
        // Runs after the prototype is complete and adds "constructor" to it, pointing at the new
        // function.
        MakeGeneratorConstructor(this, "GeneratorFunction", GeneratorFunctionConstructor, generatorFunction, functionConstructor,
                                 IntrinsicSlot::GeneratorFunction);

        // Async functions hand out promises rather than an iterator object, so there is no
        // instance prototype and no link to make, just the tag and the constructor.
        CellRef asyncFunctionPrototype(m_heap.NewPlainObject(this, functionPrototype));
        Object* asyncFunction = asyncFunctionPrototype.As<Object>();
        DefineGeneratorTag(this, asyncFunction, "AsyncFunction");
        realm->SetIntrinsic(Realm::AsyncFunctionPrototypeSlot, asyncFunction);
        MakeGeneratorConstructor(this, "AsyncFunction", AsyncFunctionConstructor, asyncFunction, functionConstructor, IntrinsicSlot::AsyncFunction);

        // The same pattern as for generators, but based on AsyncIteratorPrototype and with the
        // callbacks that enqueue a request instead of resuming directly.
        CellRef asyncGeneratorPrototype(m_heap.NewPlainObject(this, GetIntrinsic(IntrinsicSlot::AsyncIteratorPrototype)));
        Object* asyncGenerator = asyncGeneratorPrototype.As<Object>();
        DefineResumeMethods(this, asyncGenerator, AsyncGeneratorNext, AsyncGeneratorReturn, AsyncGeneratorThrow);
        DefineGeneratorTag(this, asyncGenerator, "AsyncGenerator");
        realm->SetIntrinsic(Realm::AsyncGeneratorPrototypeSlot, asyncGenerator);

        CellRef asyncGeneratorFunctionPrototype(m_heap.NewPlainObject(this, functionPrototype));
        Object* asyncGeneratorFunction = asyncGeneratorFunctionPrototype.As<Object>();
        LinkGeneratorPrototypes(this, asyncGeneratorFunction, asyncGenerator);
        DefineGeneratorTag(this, asyncGeneratorFunction, "AsyncGeneratorFunction");
        // As with generators, this points to the function prototype object, and Configurable alone
        // keeps plain assignment from replacing it.
        asyncGenerator->SetOwnProperty(WellKnownName(WellKnown::Constructor),
                                       PropertyDescriptor::Data(Value::FromCell(asyncGeneratorFunction),
                                                                PropertyAttribute::Configurable));
        // The realm slots hold the prototypes, while MakeGeneratorConstructor files the
        // constructor under its own IntrinsicSlot.
        realm->SetIntrinsic(Realm::AsyncGeneratorFunctionPrototypeSlot, asyncGeneratorFunction);
        MakeGeneratorConstructor(this, "AsyncGeneratorFunction", AsyncGeneratorFunctionConstructor,
                                 asyncGeneratorFunction, functionConstructor,
                                 IntrinsicSlot::AsyncGeneratorFunction);
    }
}
