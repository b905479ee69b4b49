#pragma once

// javascript::ModuleRecord: the engine's one kind of module record, for
// source-text modules and for JSON and text modules (a synthetic module with
// the single export "default"). A record is an Object (kind 29, no
// prototype, never seen by script) so that closures and the cycle collector
// can hold it. Loading is synchronous: LoadRequestedModules asks the host's
// javascript::ModuleLoader for every missing dependency and returns once the
// whole graph is loaded. Link resolves imports and builds the module
// environments; Evaluate runs the graph, with top-level await, and answers
// its top-level promise.
//
// javascript::ModuleNamespaceObject (kind 30) is the namespace exotic object
// of a record: every read resolves the export again, so values are live.
//
// Failures: loading throws the TypeErrors of the loader and the SyntaxError
// of a module that does not parse (a fetch failure anywhere in the graph
// first); Link throws SyntaxError "The requested
// module '{0}' does not provide an export named '{1}'" and "The requested
// module '{0}' contains conflicting star exports for name '{1}'"; Evaluate
// never throws a script error (the promise is rejected). Every graph walk
// checks the native stack, so a very deep graph fails with the RangeError
// "Maximum call stack size exceeded". A javascript::Termination resets a
// failed link and errors the records of a stopped evaluation as an exception
// would, then passes. core::OutOfMemory passes unchanged.

#include "core/Array.h"
#include "core/Pointer.h"
#include "core/String.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Value.h"

#include <cstdint>

namespace javascript
{
    class Environment;
    class ModuleNamespaceObject;
    class ModuleRecord;
    class PromiseObject;
    class Realm;
    class Runtime;

    enum class ModuleType : uint8_t
    {
        Script = 0,
        Json = 1,
        Text = 2,
    };

    // The host side of module loading. Every name, text and compiled unit
    // comes from a loader: the current realm's when it has one, else the
    // runtime's default.
    class ModuleLoader
    {
    public:
        virtual ~ModuleLoader() = default;
        // Resolves a specifier written in the module (or script) named by
        // the referrer: true with the module's name, false with a reason.
        virtual bool FetchModule(core::StringView referrer, core::StringView specifier, core::String& resolved,
                                 core::String& error) = 0;
        // The whole UTF-8 text of the named module, or false with a reason.
        virtual bool FindModule(core::StringView name, core::String& text, core::String& error) = 0;
        // A source-text module: the text, or a ready compiled unit (then the
        // text is not needed); the base calls FindModule.
        virtual bool LoadModule(core::StringView name, core::String& text, core::RCPtr<CompiledScript>& compiled,
                                core::String& error);
        // The text of a JSON or text module: a host that knows what the response says it is may
        // refuse one of the wrong kind. The base calls FindModule.
        virtual bool FindModuleOfType(core::StringView name, ModuleType type, core::String& text, core::String& error);
        // Fills a module's new import.meta object; the base does nothing.
        virtual void InitializeImportMeta(Runtime* runtime, core::StringView name, Object* meta);
        // The host may take a dynamic import over: true means it calls the
        // function once, later, with no arguments, on the runtime's thread.
        // The base declines.
        virtual bool ImportLater(core::StringView name, ModuleType type, Object* continuation);
    };

    // What ResolveExport found: a module and a binding name (null: the
    // module's namespace); empty when nothing or an ambiguous name was found.
    struct ResolvedBinding
    {
        ModuleRecord* module = nullptr;
        StringRef bindingName;
        bool ambiguous = false;
    };

    struct ResolveSetEntry
    {
        ModuleRecord* module;
        PrimitiveString* name;
    };
    using ResolveSet = core::Array<ResolveSetEntry>;
    using ModuleStack = core::Array<ModuleRecord*>;
    // Takes the last record off a non-empty stack.
    inline ModuleRecord* PopModule(ModuleStack& stack) noexcept
    {
        ModuleRecord* last = stack[stack.Count() - 1];
        stack.RemoveAt(stack.Count() - 1);
        return last;
    }

    // SyntaxError for an import of name through the importer's request that resolves to nothing or,
    // with ambiguous, to conflicting star exports.
    [[noreturn]] void ThrowUnresolvedImport(Runtime* runtime, const ModuleRecord* importer, uint32_t request,
                                            PrimitiveString* name, bool ambiguous);

    class ModuleRecord final : public Object
    {
    public:
        enum : uint8_t
        {
            New = 0,
            Unlinked = 1,
            Linking = 2,
            Linked = 3,
            Evaluating = 4,
            EvaluatingAsync = 5,
            Evaluated = 6,
        };
        static constexpr int64_t AsyncUnset = -1;
        static constexpr int64_t AsyncDone = -2;

        // A source-text module; the compiled script points back at it.
        ModuleRecord(Runtime* runtime, core::StringView name, CompiledScript* script);
        // A JSON or text module holding its default export.
        ModuleRecord(Runtime* runtime, core::StringView name, ModuleType type, const Value& value);
        ~ModuleRecord() override;
        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        void LoadRequestedModules();
        void Link();
        CellRef Evaluate();
        bool ResolveExport(PrimitiveString* name, ResolvedBinding& resolution, ResolveSet& resolveSet);
        void GetExportedNames(StringArray& names, ModuleStack& exportStarSet);
        ModuleNamespaceObject* GetModuleNamespace();

        const core::String& Name() const noexcept { return m_name; }
        ModuleType Type() const noexcept { return m_type; }
        CompiledScript* Script() const noexcept { return m_script.Get(); }
        Realm* GetRealmOfRecord() const noexcept;
        uint8_t Status() const noexcept { return m_status; }
        Environment* GetEnvironment() const noexcept;
        void SetEnvironment(CellRef environment) noexcept { m_environment = static_cast<CellRef&&>(environment); }
        uint64_t RequestCount() const noexcept { return m_requested.Count(); }
        ModuleRecord* RequestedModule(uint64_t i) const noexcept { return m_requested[i].As<ModuleRecord>(); }
        // The specifier text of request i, for messages.
        core::String RequestSpecifier(uint64_t i) const;
        bool HasEvaluationError() const noexcept { return m_hasEvaluationError; }
        const Value& EvaluationError() const noexcept { return m_evaluationError; }
        int64_t AsyncEvaluationOrder() const noexcept { return m_asyncEvaluationOrder; }
        bool HasTopLevelAwait() const noexcept { return m_hasTopLevelAwait; }
        PromiseObject* TopLevelCapability() const noexcept;
        // import.meta, made on first use and filled by the loader.
        Object* ImportMeta();

        // Evaluation internals.
        uint64_t InnerModuleEvaluation(ModuleStack& stack, uint64_t index);
        void ExecuteModule();
        void ExecuteAsyncModule();
        void GatherAvailableAncestors(ModuleStack& execList);
        void AsyncModuleExecutionFulfilled();
        void AsyncModuleExecutionRejected(const Value& error);

    private:
        // A dependency that did not parse is passed over so that a fetch
        // failure elsewhere in the graph wins; the first such error in walk
        // order is kept.
        void InnerModuleLoading(ModuleStack& list, Value& parseError);
        uint64_t InnerModuleLinking(ModuleStack& stack, uint64_t index);
        void InitializeEnvironment();
        // Step 3 of InnerModuleLinking and InnerModuleEvaluation's loop over
        // the requests, shared by the root's inline form.
        uint64_t LinkRequestedModules(ModuleStack& stack, uint64_t index);
        void SetEvaluationError(const Value& error);

        Runtime* m_runtime;
        core::String m_name;
        ModuleType m_type = ModuleType::Script;
        CompiledScriptRef m_script;
        CellRef m_realm;
        Value m_syntheticValue;
        uint8_t m_status = New;
        CellArray m_requested;
        CellRef m_environment;
        CellRef m_namespace;
        CellRef m_importMeta;
        bool m_hasEvaluationError = false;
        Value m_evaluationError;
        uint64_t m_dfsIndex = 0;
        uint64_t m_dfsAncestorIndex = 0;
        CellRef m_cycleRoot;
        bool m_hasTopLevelAwait = false;
        int64_t m_asyncEvaluationOrder = AsyncUnset;
        CellRef m_capability;
        CellArray m_asyncParents;
        uint64_t m_pendingAsyncDependencies = 0;
    };

    class ModuleNamespaceObject final : public Object
    {
    public:
        // Takes a reference to the record and moves the sorted names in.
        ModuleNamespaceObject(Runtime* runtime, ModuleRecord* module, StringArray& exports);
        ~ModuleNamespaceObject() override;
        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        // The current value of an export; false while its binding is
        // uninitialised.
        bool GetBindingValue(PrimitiveString* name, Value& out);
        const StringArray& Exports() const noexcept { return m_exports; }
        ModuleRecord* Module() const noexcept { return m_module.As<ModuleRecord>(); }

        bool SetPrototypeOf(Object* prototype) override;
        bool GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out) override;
        bool DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor) override;
        bool Delete(PrimitiveString* key) override;
        void OwnPropertyKeys(StringArray& out) override;
        bool HasProperty(PrimitiveString* key) override;
        void Get(Value& out, PrimitiveString* key, const Value& receiver) override;
        bool Set(PrimitiveString* key, const Value& value, const Value& receiver) override;

    private:
        bool IsExport(PrimitiveString* key) const noexcept;

        CellRef m_module;
        StringArray m_exports;
    };

    // The names sorted by UTF-16 code units (a proper prefix first), stably.
    void SortExportNames(StringArray& names);

    // ---- Loading and import().
    ModuleType GetModuleType(Runtime* runtime, const core::Array<ImportAttribute>& attributes);
    // The realm's record of (type, name), else one made from the loader's
    // answer and appended to the current realm's module list. A module that
    // could not be fetched or did not parse is remembered with its error, and
    // every later load of it throws that same error again.
    CellRef LoadModuleRecord(Runtime* runtime, core::StringView name, ModuleType type);
    // Whether the value is the remembered parse error of a module of the
    // current realm.
    bool IsModuleParseError(Runtime* runtime, const Value& error) noexcept;
    CellRef ResolveImportedModule(Runtime* runtime, core::StringView referrer, const ModuleRequest& request);
    // import(): always a promise; script errors reject it.
    Value DynamicImport(Runtime* runtime, core::StringView referrer, const Value& specifier, const Value& options);
    void ContinueDynamicImport(Runtime* runtime, PromiseObject* promise, ModuleRecord* module);
    // The loader in charge: the current realm's, else the runtime's, else null.
    ModuleLoader* CurrentModuleLoader(Runtime* runtime) noexcept;
}
