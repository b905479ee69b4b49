// The boundary between module records and the host's loader: module types
// from import attributes, the realm's module map, and import().

#include "javascript/modules/ModuleRecord.h"

#include "core/Format.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // The pattern takes the two strings as {0} and {1}; a pattern that uses just {0} can leave
        // out the second. Being noreturn, it lets callers use the loader after a null test without
        // an else.
        [[noreturn]] void ThrowModuleLoadingTypeError(Runtime* runtime, const char* pattern, core::StringView first,
                                                      core::StringView second = core::StringView())
        {
            core::String message;
            core::Format(message, core::StringView(pattern), first, second);
            runtime->ThrowTypeError(message);
        }

        // Makes a nameless native closure with the given number of captures, which the caller has
        // to fill before the closure can be called. Length 0 redefines the length property,
        // configurable as for other functions; another value leaves what ClosureFunction::New set
        // up.
        CellRef NewModuleClosure(Runtime* runtime, NativeCallback callback, uint64_t captures, int length = 1)
        {
            CellRef closure = ClosureFunction::New(runtime, nullptr, runtime->WellKnownName(WellKnown::Empty),
                                                   callback, captures);
            if (length == 0)
                closure.As<Object>()->DefineOwnProperty(
                    runtime->WellKnownName(WellKnown::Length),
                    PropertyDescriptor::Data(Value::Number(0), PropertyAttribute::Configurable));
            return closure;
        }

        Value* ModuleClosureCapture(CallContext* context, uint64_t i) noexcept
        {
            return static_cast<ClosureFunction*>(context->callee)->Captured(i);
        }

        // Capture 0 is the promise that import() returned, in all four dynamic import closures, so
        // this works for each of them.
        PromiseObject* ModuleClosurePromise(CallContext* context) noexcept
        {
            return static_cast<PromiseObject*>(ModuleClosureCapture(context, 0)->AsCell());
        }

        // Used twice: for a failure to load the requested modules and for a failed evaluation. The
        // reason is passed on unchanged, so script sees the same error object.
        void DynamicImportRejectClosure(Value* out, CallContext* context)
        {
            context->runtime->RejectPromise(ModuleClosurePromise(context), *context->Argument(0));
            *out = Value();
        }

        // The import() promise gets the module's namespace, not the value of the evaluation
        // promise, which is undefined.
        void DynamicImportFulfilledClosure(Value* out, CallContext* context)
        {
            auto* module = static_cast<ModuleRecord*>(ModuleClosureCapture(context, 1)->AsCell());
            context->runtime->ResolvePromise(ModuleClosurePromise(context),
                                             Value::FromCell(module->GetModuleNamespace()));
            *out = Value();
        }

        // Runs as the reaction to a successful load. It links and evaluates, then ties the
        // import() promise to the evaluation promise, so with a top-level await import() stays
        // pending until the module has finished.
        void DynamicImportLinkAndEvaluateClosure(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PromiseObject* promise = ModuleClosurePromise(context);
            auto* module = static_cast<ModuleRecord*>(ModuleClosureCapture(context, 1)->AsCell());
            *out = Value();
            try
            {
                // Link reports failure by throwing, and a throw would not reach the import()
                // promise from here, so it is turned into a rejection. Evaluate needs no such
                // handler for script errors, since it puts them in the promise it returns.
                module->Link();
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(promise, thrown.GetValue());
                return;
            }
            CellRef evaluation = module->Evaluate();
            CellRef onFulfilled = NewModuleClosure(runtime, DynamicImportFulfilledClosure, 2);
            *onFulfilled.As<ClosureFunction>()->Captured(0) = Value::FromCell(promise);
            *onFulfilled.As<ClosureFunction>()->Captured(1) = Value::FromCell(module);
            CellRef onRejected = NewModuleClosure(runtime, DynamicImportRejectClosure, 1);
            *onRejected.As<ClosureFunction>()->Captured(0) = Value::FromCell(promise);
            PerformPromiseThen(runtime, evaluation.As<PromiseObject>(), Value(static_cast<CellRef&&>(onFulfilled)),
                               Value(static_cast<CellRef&&>(onRejected)), nullptr);
        }

        // What the host calls once it has done its part of a dynamic import.
        void DynamicImportContinuation(Value* out, CallContext* context)
        {
            Runtime* runtime = context->runtime;
            PromiseObject* promise = ModuleClosurePromise(context);
            *out = Value();
            try
            {
                // The captures are those DynamicImport stored: 1 is the resolved name and 2 the
                // module type as a number. The referrer is not needed any more, because resolution
                // was done before the host was asked to wait.
                const core::String name = ModuleClosureCapture(context, 1)->AsString()->ToUtf8();
                const auto type = static_cast<ModuleType>(static_cast<int>(ModuleClosureCapture(context, 2)->AsNumber()));
                // Looks in the realm's map first, so if another import loaded the same module in
                // the meantime, its record is used. A failure that was remembered meanwhile is
                // thrown and rejects the promise.
                CellRef module = LoadModuleRecord(runtime, name.View(), type);
                ContinueDynamicImport(runtime, promise, module.As<ModuleRecord>());
            }
            catch (const ThrownValue& thrown)
            {
                runtime->RejectPromise(promise, thrown.GetValue());
            }
        }
    }

    namespace
    {
        // Lets DynamicImport see a remembered failure without throwing it, so that the host is not
        // asked to prepare a module whose outcome is already known.
        bool HasModuleFailure(Runtime* runtime, core::StringView name, ModuleType type) noexcept
        {
            Realm* realm = runtime->CurrentRealm();
            if (realm != nullptr)
                for (const Realm::ModuleFailure& failure : realm->ModuleFailures())
                    if (failure.type == static_cast<uint8_t>(type) && failure.name.View() == name)
                        return true;
            return false;
        }
    }

    // The current realm's own loader comes before the runtime's. The result can be null, and
    // callers have to turn that into an error.
    ModuleLoader* CurrentModuleLoader(Runtime* runtime) noexcept
    {
        Realm* realm = runtime->CurrentRealm();
        if (realm != nullptr && realm->GetModuleLoader() != nullptr)
            return realm->GetModuleLoader();
        return runtime->GetModuleLoader();
    }

    // A module is known by name and type together: the same name imported as script and as JSON
    // gives two records. Without a current realm there is no map to search, and the result is
    // null.
    ModuleRecord* Runtime::FindModule(core::StringView name, uint8_t type) const noexcept
    {
        Realm* realm = m_currentRealm;
        if (realm == nullptr)
            return nullptr;
        for (const CellRef& cell : realm->Modules())
        {
            auto* record = cell.As<ModuleRecord>();
            if (static_cast<uint8_t>(record->Type()) == type && record->Name().View() == name)
                return record;
        }
        return nullptr;
    }

    // No attributes give Script. An unknown key is a SyntaxError, while an unknown value of type
    // is a TypeError; DynamicImport checks the keys itself beforehand, because import() reports
    // them as a TypeError.
    ModuleType GetModuleType(Runtime* runtime, const core::Array<ImportAttribute>& attributes)
    {
        // Every key is checked before any type value: an attribute the engine does not know is the
        // error, whichever the keys' order (the attributes are held sorted by key).
        for (const ImportAttribute& attribute : attributes)
        {
            const core::String key = attribute.key->ToUtf8();
            if (key.View() != core::StringView("type"))
            {
                core::String message;
                core::Format(message, "Import attribute '{0}' is not supported", key);
                runtime->ThrowSyntaxError(message);
            }
        }
        ModuleType type = ModuleType::Script;
        for (const ImportAttribute& attribute : attributes)
        {
            const core::String value = attribute.value->ToUtf8();
            if (value.View() == core::StringView("json"))
                type = ModuleType::Json;
            else if (value.View() == core::StringView("text"))
                type = ModuleType::Text;
            else
                ThrowModuleLoadingTypeError(runtime, "Module type '{0}' is not supported", value.View());
        }
        return type;
    }

    // True for an error that LoadModuleRecord remembered with kind 1, that is, one thrown while
    // the text was compiled or parsed and not while the module was looked for. The comparison is
    // by object identity, so an equal message in another error object does not match, and a thrown
    // primitive is never recognised.
    bool IsModuleParseError(Runtime* runtime, const Value& error) noexcept
    {
        Realm* realm = runtime->CurrentRealm();
        if (realm == nullptr || !error.IsObject())
            return false;
        for (const Realm::ModuleFailure& failure : realm->ModuleFailures())
            if (failure.kind == 1 && failure.error.IsObject() && failure.error.AsCell() == error.AsCell())
                return true;
        return false;
    }

    // Loads one module into the realm's map, or returns what the map has: a record, or a
    // remembered failure that is thrown again. The modules it requests are not loaded here;
    // callers go on with LoadRequestedModules.
    CellRef LoadModuleRecord(Runtime* runtime, core::StringView name, ModuleType type)
    {
        if (ModuleRecord* existing = runtime->FindModule(name, static_cast<uint8_t>(type)))
            return CellRef(existing);
        Realm* realm = runtime->CurrentRealm();
        if (realm != nullptr)
            for (const Realm::ModuleFailure& failure : realm->ModuleFailures())
                if (failure.type == static_cast<uint8_t>(type) && failure.name.View() == name)
                    throw ThrownValue(failure.error);
        // The module map keeps a failure as it keeps a module: the same error every time.
        auto remember = [&](uint8_t kind, const Value& error) {
            if (realm == nullptr)
                return;
            Realm::ModuleFailure failure;
            failure.name = core::String(name);
            failure.type = static_cast<uint8_t>(type);
            failure.kind = kind;
            failure.error = error;
            realm->ModuleFailures().PushBack(static_cast<Realm::ModuleFailure&&>(failure));
        };
        ModuleLoader* loader = CurrentModuleLoader(runtime);
        // Thrown without being remembered, so the same import can succeed once a loader has been
        // set.
        if (loader == nullptr)
            ThrowModuleLoadingTypeError(runtime, "Cannot load module '{0}': there is nothing to load modules with",
                                        name);
        core::String text;
        core::String error;
        CompiledScriptRef compiled;
        // For a script the loader may hand over source text or an already compiled script; for
        // other types it gives text.
        const bool found = type == ModuleType::Script ? loader->LoadModule(name, text, compiled, error)
                                                      : loader->FindModuleOfType(name, type, text, error);
        if (!found)
        {
            // The error is thrown and caught on the spot because the map needs the finished error
            // object: later imports of this name and type then get the very same one.
            try
            {
                ThrowModuleLoadingTypeError(runtime, "Cannot load module '{0}': {1}", name, error.View());
            }
            catch (const ThrownValue& thrown)
            {
                remember(0, thrown.GetValue());
                throw;
            }
        }
        CellRef record;
        try
        {
            if (type != ModuleType::Script)
            {
                StringRef string = runtime->StringFromUtf8(text.View());
                Value value;
                // JSON is parsed now, so malformed text fails the load and is remembered with kind
                // 1. A text module's value is the string itself.
                if (type == ModuleType::Json)
                    ParseJsonModule(value, runtime, string.Get(), name);
                else
                    value = Value(static_cast<StringRef&&>(string));
                // ExecuteModule later stores this value in the default binding.
                record = CellRef(runtime->GetHeap().NewCell<ModuleRecord>(runtime, name, type, value));
            }
            else
            {
                // The text is compiled just when the loader gave no compiled script. A syntax
                // error leaves through the handler below and is remembered.
                if (!compiled)
                    runtime->CompileModule(compiled, text.View(), name);
                record = CellRef(runtime->GetHeap().NewCell<ModuleRecord>(runtime, name, compiled.Get()));
            }
        }
        catch (const ThrownValue& thrown)
        {
            remember(1, thrown.GetValue());
            throw;
        }
        // Listed before its own requests are loaded, so an import cycle that comes back to this
        // name and type finds this record and does not load it again.
        runtime->CurrentRealm()->Modules().PushBack(record);
        return record;
    }

    // Resolves one request of a module against its referrer, then loads the result. The type is
    // settled first, so an unsupported attribute fails before the host is asked anything. A failed
    // resolution is not remembered, because the map is keyed by resolved names.
    CellRef ResolveImportedModule(Runtime* runtime, core::StringView referrer, const ModuleRequest& request)
    {
        const ModuleType type = GetModuleType(runtime, request.attributes);
        const core::String specifier = request.specifier->ToUtf8();
        ModuleLoader* loader = CurrentModuleLoader(runtime);
        if (loader == nullptr)
            ThrowModuleLoadingTypeError(runtime, "Cannot import '{0}': there is nothing to load modules with",
                                        specifier.View());
        core::String resolved;
        core::String error;
        if (!loader->FetchModule(referrer, specifier.View(), resolved, error))
            ThrowModuleLoadingTypeError(runtime, "Cannot resolve module '{0}': {1}", specifier.View(), error.View());
        return LoadModuleRecord(runtime, resolved.View(), type);
    }

    // Errors thrown in here reject the returned promise, so script sees no exception from import()
    // itself. A stop is not caught and passes through. Specifier, options and attributes are read
    // in this order, which script can observe through its own conversions and getters.
    Value DynamicImport(Runtime* runtime, core::StringView referrer, const Value& specifier, const Value& options)
    {
        CellRef promiseCell = runtime->NewPromise();
        auto* promise = promiseCell.As<PromiseObject>();
        try
        {
            StringRef text = ToString(runtime, specifier);
            text = runtime->AdoptString(*text);
            ModuleRequest request;
            request.specifier = text;
            if (!options.IsUndefined())
            {
                if (!options.IsObject())
                    runtime->ThrowTypeError("The options of import() have to be an object");
                auto* optionsObject = static_cast<Object*>(options.AsCell());
                Value with;
                // Read with the options object as receiver, so a getter runs as for ordinary
                // property access, and what it throws rejects the promise.
                optionsObject->Get(with, runtime->Intern(core::StringView("with")).Get(), options);
                if (!with.IsUndefined())
                {
                    if (!with.IsObject())
                        runtime->ThrowTypeError("The with of the options of import() has to be an object");
                    auto* withObject = static_cast<Object*>(with.AsCell());
                    StringArray keys;
                    withObject->OwnPropertyKeys(keys);
                    core::Array<ImportAttribute> collected;
                    core::Array<Value> values;
                    for (const StringRef& key : keys)
                    {
                        if (key->IsSymbol())
                            continue;
                        PropertyDescriptor descriptor;
                        // Looked up again at its turn, because the getter of an earlier key may
                        // have deleted this property or made it non-enumerable.
                        if (!withObject->GetOwnProperty(key.Get(), descriptor) || !descriptor.enumerable)
                            continue;
                        Value value;
                        withObject->Get(value, key.Get(), with);
                        // The value is kept aside and not checked yet, so that the getters of
                        // later keys still run. For { a: 1, get b() {...} } the getter of b is
                        // called before the TypeError about a.
                        collected.PushBack(ImportAttribute{key, StringRef()});
                        values.PushBack(static_cast<Value&&>(value));
                    }
                    for (uint64_t i = 0; i < collected.Count(); ++i)
                    {
                        if (!values[i].IsString())
                        {
                            core::String message;
                            core::Format(message, "Import attribute '{0}' has to be a string",
                                         collected[i].key->ToUtf8());
                            runtime->ThrowTypeError(message);
                        }
                        collected[i].value = StringRef(values[i].AsString());
                        request.attributes.PushBack(static_cast<ImportAttribute&&>(collected[i]));
                    }
                    // Has to come before GetModuleType, which would report the same unknown key as
                    // a SyntaxError. It also comes after the string check, so a non-string value
                    // is reported ahead of an unknown key.
                    for (const ImportAttribute& attribute : request.attributes)
                    {
                        const core::String key = attribute.key->ToUtf8();
                        if (key.View() != core::StringView("type"))
                            ThrowModuleLoadingTypeError(runtime, "Import attribute '{0}' is not supported",
                                                        key.View());
                    }
                }
            }
            const ModuleType type = GetModuleType(runtime, request.attributes);
            const core::String specifierText = text->ToUtf8();
            ModuleLoader* loader = CurrentModuleLoader(runtime);
            if (loader == nullptr)
                ThrowModuleLoadingTypeError(runtime, "Cannot import '{0}': there is nothing to load modules with",
                                            specifierText.View());
            core::String resolved;
            core::String error;
            if (!loader->FetchModule(referrer, specifierText.View(), resolved, error))
                ThrowModuleLoadingTypeError(runtime, "Cannot resolve module '{0}': {1}", specifierText.View(),
                                            error.View());
            // The host is asked to load later just for a module that is neither in the map nor
            // remembered as failed; otherwise the outcome is known and the code goes straight on.
            if (runtime->FindModule(resolved.View(), static_cast<uint8_t>(type)) == nullptr &&
                !HasModuleFailure(runtime, resolved.View(), type))
            {
                // Captures are the promise, the resolved name and the type, in the order
                // DynamicImportContinuation reads them. Its length is 0 because the host calls it
                // without arguments.
                CellRef continuation = NewModuleClosure(runtime, DynamicImportContinuation, 3, 0);
                auto* closure = continuation.As<ClosureFunction>();
                *closure->Captured(0) = Value::FromCell(promise);
                *closure->Captured(1) = Value(runtime->StringFromUtf8(resolved.View()));
                *closure->Captured(2) = Value::Number(static_cast<double>(static_cast<uint8_t>(type)));
                // When the host accepts, the promise goes back pending and the closure carries on
                // later. When it declines, the module is loaded right here and the closure is
                // dropped.
                if (loader->ImportLater(resolved.View(), type, closure))
                    return Value(static_cast<CellRef&&>(promiseCell));
            }
            CellRef module = LoadModuleRecord(runtime, resolved.View(), type);
            ContinueDynamicImport(runtime, promise, module.As<ModuleRecord>());
        }
        catch (const ThrownValue& thrown)
        {
            runtime->RejectPromise(promise, thrown.GetValue());
        }
        return Value(static_cast<CellRef&&>(promiseCell));
    }

    // Second half of import(), shared by the immediate path and the host's continuation. It loads
    // the rest of the graph now but leaves linking and evaluation to a promise reaction, so no
    // module body runs inside the import() call.
    void ContinueDynamicImport(Runtime* runtime, PromiseObject* promise, ModuleRecord* module)
    {
        // This inner promise carries the result of loading. It is settled before the reactions are
        // attached, which still run, but from the microtask queue.
        CellRef loadPromise = runtime->NewPromise();
        try
        {
            // Loads what the module requests. A failure goes into the inner promise and reaches
            // import() through DynamicImportRejectClosure, in a later microtask like the success
            // path.
            module->LoadRequestedModules();
            runtime->ResolvePromise(loadPromise.As<PromiseObject>(), Value());
        }
        catch (const ThrownValue& thrown)
        {
            runtime->RejectPromise(loadPromise.As<PromiseObject>(), thrown.GetValue());
        }
        CellRef onRejected = NewModuleClosure(runtime, DynamicImportRejectClosure, 1);
        *onRejected.As<ClosureFunction>()->Captured(0) = Value::FromCell(promise);
        CellRef linkAndEvaluate = NewModuleClosure(runtime, DynamicImportLinkAndEvaluateClosure, 2);
        *linkAndEvaluate.As<ClosureFunction>()->Captured(0) = Value::FromCell(promise);
        *linkAndEvaluate.As<ClosureFunction>()->Captured(1) = Value::FromCell(module);
        // One of the two closures is called: link and evaluate after a successful load, or the
        // rejection of the import() promise. No derived promise is needed, since both report to
        // the captured one.
        PerformPromiseThen(runtime, loadPromise.As<PromiseObject>(), Value(static_cast<CellRef&&>(linkAndEvaluate)),
                           Value(static_cast<CellRef&&>(onRejected)), nullptr);
    }
}
