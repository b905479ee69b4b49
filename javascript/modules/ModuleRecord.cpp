/*
 * Loads and links a graph of modules and answers what each one exports. LoadRequestedModules fills
 * the dependency slots depth first and moves records from New to Unlinked; Link then walks the
 * same slots, gives each script or synthetic module its environment and marks whole import cycles
 * Linked together. Both phases test m_status on entry, so loading has to come before linking.
 * ResolveExport is the shared lookup: linking uses it to check re-exports, and the namespace
 * object uses it both to choose its names and to read their values. Names are compared by pointer
 * throughout, so callers must pass the same string cells that the compiled program holds.
 */
#include "javascript/modules/ModuleRecord.h"

#include "core/Format.h"
#include "javascript/builtins/PromiseObject.h"
#include "javascript/builtins/ValueSort.h"
#include "javascript/interpreter/Interpreter.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        // Linear search by record identity. The walks use it on their visited lists, which is what
        // ends a walk round an import cycle.
        bool ModuleListContains(const ModuleStack& list, const ModuleRecord* record) noexcept
        {
            for (const ModuleRecord* entry : list)
                if (entry == record)
                    return true;
            return false;
        }

        // Compares string cells by address and not by text: two separate cells with equal
        // characters count as different names.
        bool ModuleNamesContain(const StringArray& names, const PrimitiveString* name) noexcept
        {
            for (const StringRef& entry : names)
                if (entry.Get() == name)
                    return true;
            return false;
        }

        void CheckModuleWalk(Runtime* runtime)
        {
            // The address of a local stands for the current stack depth, so this has to be called
            // from the recursive function at each level.
            const char local = 0;
            runtime->CheckStack(&local);
        }

        // Loading compiles modules on the way down: it stops while the
        // compiler still has room, so a deep graph fails as one too deep.
        constexpr uint64_t ModuleLoadingStackReserve = 65536;

        void CheckModuleLoadingWalk(Runtime* runtime)
        {
            const char local = 0;
            const uint64_t limit = runtime->StackLimit();
            // Assumes a stack that grows towards lower addresses; a limit of 0 turns the check
            // off. With a limit of 1000000 the walk stops once the local lies below 1065536, which
            // leaves the reserve for the compiler.
            if (limit != 0 && reinterpret_cast<uintptr_t>(&local) < limit + ModuleLoadingStackReserve)
                runtime->ThrowStackOverflow();
            runtime->CountInterruptCheck();
        }
    }

    bool ModuleLoader::LoadModule(core::StringView name, core::String& text, core::RCPtr<CompiledScript>& compiled,
                                  core::String& error)
    {
        (void)compiled;
        // The compiled unit is left as the caller passed it, so this base version delivers its
        // result through the text alone.
        return FindModule(name, text, error);
    }

    bool ModuleLoader::FindModuleOfType(core::StringView name, ModuleType, core::String& text, core::String& error)
    {
        // The type is ignored here: a host that wants to refuse a response of the wrong kind has
        // to override this.
        return FindModule(name, text, error);
    }

    void ModuleLoader::InitializeImportMeta(Runtime* runtime, core::StringView name, Object* meta)
    {
        (void)runtime;
        (void)name;
        (void)meta;
    }

    bool ModuleLoader::ImportLater(core::StringView name, ModuleType type, Object* continuation)
    {
        (void)name;
        (void)type;
        (void)continuation;
        return false;
    }

    ModuleRecord::ModuleRecord(Runtime* runtime, core::StringView name, CompiledScript* script)
        : Object(runtime, nullptr), m_runtime(runtime), m_name(name), m_script(script),
          m_realm(runtime->CurrentRealm())
    {
        SetKind(ObjectKind::ModuleRecord);
        // A plain back pointer without ownership; the record holds the script through m_script,
        // and the destructor takes the pointer back.
        script->moduleRecord = this;
        m_hasTopLevelAwait = script->program != nullptr && script->program->hasTopLevelAwait;
        const uint64_t requests = script->program != nullptr ? script->program->requests.Count() : 0;
        // One empty slot per request, at the same index as in program->requests. A null slot means
        // not loaded yet, and export entries find their target through this shared index.
        m_requested.Reserve(requests);
        for (uint64_t i = 0; i < requests; ++i)
            m_requested.PushBack(CellRef());
    }

    // m_script stays null and m_requested stays empty, so the graph walks treat such a record as a
    // leaf. Code that reads m_script->program must test m_type first.
    ModuleRecord::ModuleRecord(Runtime* runtime, core::StringView name, ModuleType type, const Value& value)
        : Object(runtime, nullptr), m_runtime(runtime), m_name(name), m_type(type), m_realm(runtime->CurrentRealm()),
          m_syntheticValue(value)
    {
        SetKind(ObjectKind::ModuleRecord);
    }

    ModuleRecord::~ModuleRecord()
    {
        // If another record has since been made for the same script, the back pointer is that
        // record's and must be left alone.
        if (m_script && m_script->moduleRecord == this)
            m_script->moduleRecord = nullptr;
    }

    // Reports the cells this record refers to so that the collector can see cycles through it,
    // such as two modules that request each other. A new field that refers to a cell belongs both
    // here and in Clear.
    void ModuleRecord::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_syntheticValue.IsObject())
            visitor.VisitCell(m_syntheticValue.AsCell());
        if (m_evaluationError.IsObject())
            visitor.VisitCell(m_evaluationError.AsCell());
        const CellRef* held[] = {&m_realm, &m_environment, &m_namespace, &m_importMeta, &m_cycleRoot, &m_capability};
        for (const CellRef* cell : held)
            if (*cell)
                visitor.VisitCell(cell->Get());
        for (const CellRef& module : m_requested)
            if (module)
                visitor.VisitCell(module.Get());
        for (const CellRef& parent : m_asyncParents)
            if (parent)
                visitor.VisitCell(parent.Get());
    }

    void ModuleRecord::Clear() noexcept
    {
        // Drops the references that Trace reports, which breaks cycles between records. m_script
        // is kept, because the destructor still needs it to reset the back pointer.
        Object::Clear();
        m_syntheticValue = Value();
        m_evaluationError = Value();
        m_realm = CellRef();
        m_environment = CellRef();
        m_namespace = CellRef();
        m_importMeta = CellRef();
        m_cycleRoot = CellRef();
        m_capability = CellRef();
        m_requested = CellArray();
        m_asyncParents = CellArray();
    }

    Environment* ModuleRecord::GetEnvironment() const noexcept { return m_environment.As<Environment>(); }
    Realm* ModuleRecord::GetRealmOfRecord() const noexcept { return m_realm.As<Realm>(); }
    PromiseObject* ModuleRecord::TopLevelCapability() const noexcept { return m_capability.As<PromiseObject>(); }

    core::String ModuleRecord::RequestSpecifier(uint64_t i) const
    {
        // A synthetic module or an index past the end gives an empty string, so building an error
        // message cannot fail on a bad request number.
        if (!m_script || m_script->program == nullptr || i >= m_script->program->requests.Count())
            return core::String();
        return m_script->program->requests[i].specifier->ToUtf8();
    }

    Object* ModuleRecord::ImportMeta()
    {
        if (!m_importMeta)
        {
            // Stored before the loader is called, so a nested request for import.meta during the
            // hook gets this same object and does not start a second one.
            m_importMeta = CellRef(Object::New(m_runtime, nullptr));
            if (ModuleLoader* loader = CurrentModuleLoader(m_runtime))
                loader->InitializeImportMeta(m_runtime, m_name.View(), m_importMeta.As<Object>());
        }
        return m_importMeta.As<Object>();
    }

    // ---- Loading.

    void ModuleRecord::LoadRequestedModules()
    {
        ModuleStack list;
        Value parseError;
        // If this throws, for example on a failed fetch, the statuses are untouched: the records
        // stay New and a later call walks them again, reusing the slots already filled.
        InnerModuleLoading(list, parseError);
        // A graph with a module that did not parse stays unloaded: the next walk meets the same
        // error again.
        if (parseError.IsObject())
            throw ThrownValue(static_cast<Value&&>(parseError));
        // Statuses change only after the whole walk has succeeded, so Unlinked implies that the
        // dependencies were loaded too. The test for New keeps a record that moved on in the
        // meantime from being set back.
        for (ModuleRecord* record : list)
            if (record->m_status == New)
                record->m_status = Unlinked;
    }

    void ModuleRecord::InnerModuleLoading(ModuleStack& list, Value& parseError)
    {
        // The list is also the visited set. With A importing B and B importing A, the list is A, B
        // when the walk meets A again, and it stops there.
        if (m_status != New || ModuleListContains(list, this))
            return;
        CheckModuleLoadingWalk(m_runtime);
        // Has to precede the loop over the requests, or a cycle would recurse without end.
        // Synthetic modules are listed as well, so that they also become Unlinked.
        list.PushBack(this);
        if (m_type != ModuleType::Script)
            return;
        for (uint64_t i = 0; i < m_requested.Count(); ++i)
        {
            // A slot filled by an earlier, failed load is kept, so that dependency is not resolved
            // again; the walk still descends into it.
            if (!m_requested[i])
            {
                try
                {
                    m_requested[i] = ResolveImportedModule(m_runtime, m_name.View(), m_script->program->requests[i]);
                }
                catch (const ThrownValue& thrown)
                {
                    // An error other than a remembered parse error ends the whole walk at once,
                    // which is how it takes precedence over a parse error found earlier.
                    if (!IsModuleParseError(m_runtime, thrown.GetValue()))
                        throw;
                    if (!parseError.IsObject())
                        parseError = thrown.GetValue();
                    // The slot is still null here, so the descent below must be skipped for this
                    // request.
                    continue;
                }
            }
            RequestedModule(i)->InnerModuleLoading(list, parseError);
        }
    }

    // ---- Linking.

    uint64_t ModuleRecord::LinkRequestedModules(ModuleStack& stack, uint64_t index)
    {
        for (uint64_t i = 0; i < m_requested.Count(); ++i)
        {
            ModuleRecord* required = RequestedModule(i);
            index = required->InnerModuleLinking(stack, index);
            // A dependency that is still Linking is on the stack, so this module is part of a
            // cycle with it. For A(0) to B(1) to C(2) and back to A, C lowers its ancestor index
            // from 2 to 0 and B then takes 0 from C; neither is popped until A is done. A
            // dependency already Linked belongs to a finished component and must not lower the
            // index.
            if (required->m_status == Linking && required->m_dfsAncestorIndex < m_dfsAncestorIndex)
                m_dfsAncestorIndex = required->m_dfsAncestorIndex;
        }
        return index;
    }

    void ModuleRecord::Link()
    {
        // Repeating the call on a linked or evaluated record does nothing.
        if (m_status != Unlinked)
            return;
        ModuleStack stack;
        try
        {
            // The root is handled inline with index 0, the same steps InnerModuleLinking takes for
            // the others; its dependencies are therefore numbered from 1.
            m_status = Linking;
            m_dfsIndex = 0;
            m_dfsAncestorIndex = 0;
            stack.PushBack(this);
            LinkRequestedModules(stack, 1);
            // Runs after the dependencies were visited, so outside a cycle their environments
            // exist by now.
            InitializeEnvironment();
            // The root's ancestor index is 0: the whole stack is one component.
            while (!stack.IsEmpty())
            {
                ModuleRecord* done = PopModule(stack);
                done->m_status = Linked;
            }
        }
        catch (...)
        {
            // A termination resets the stack too: no record stays half linked.
            for (ModuleRecord* record : stack)
                record->m_status = Unlinked;
            throw;
        }
    }

    uint64_t ModuleRecord::InnerModuleLinking(ModuleStack& stack, uint64_t index)
    {
        // Also the exit for a record that is still Linking: the index comes back unchanged and the
        // caller then reads this record's ancestor index to detect the cycle.
        if (m_status != Unlinked)
            return index;
        CheckModuleWalk(m_runtime);
        m_status = Linking;
        m_dfsIndex = index;
        m_dfsAncestorIndex = index;
        stack.PushBack(this);
        index = LinkRequestedModules(stack, index + 1);
        InitializeEnvironment();
        // Equal indexes mean that nothing below reached a record earlier on the stack, so this is
        // the root of a component. For A(0) to B(1) to C(2) and back to B, C gets ancestor 1 and
        // stays on the stack; B still has 1 and 1, so it pops C and then itself, while A remains
        // Linking.
        if (m_dfsAncestorIndex == m_dfsIndex)
        {
            for (;;)
            {
                ModuleRecord* done = PopModule(stack);
                done->m_status = Linked;
                if (done == this)
                    break;
            }
        }
        return index;
    }

    void ModuleRecord::InitializeEnvironment()
    {
        if (m_type != ModuleType::Script)
        {
            // The binding for the default export is created at link time so that importers can
            // find it; m_syntheticValue is not copied into it here.
            CellRef environment = Environment::Create(m_runtime->GetHeap(), nullptr, 1);
            environment.As<Environment>()->SetBinding(m_runtime->WellKnownName(WellKnown::Default), Value(), false);
            m_environment = static_cast<CellRef&&>(environment);
            return;
        }
        const Program* program = m_script->program;
        for (const ExportEntry& entry : program->indirectExports)
        {
            // The set must be new for each name: it remembers the pairs already visited, and a
            // leftover pair would look like a circular export.
            ResolvedBinding resolution;
            ResolveSet resolveSet;
            // Re-exports are checked even if no module imports them. The error names the imported
            // side: for a written as "export { a as b } from", it reports a, and it falls back to
            // b's position, the export name, when there is no import name.
            if (!ResolveExport(entry.exportName.Get(), resolution, resolveSet))
                ThrowUnresolvedImport(m_runtime, this, entry.requestIndex,
                                     entry.importName ? entry.importName.Get() : entry.exportName.Get(),
                                     resolution.ambiguous);
        }
        Interpreter* interpreter = m_runtime->GetInterpreter();
        if (interpreter == nullptr)
            m_runtime->ThrowTypeError("Module code cannot run: the runtime has no interpreter");
        interpreter->InitializeModuleEnvironment(this);
    }

    // ---- Exports.

    bool ModuleRecord::ResolveExport(PrimitiveString* name, ResolvedBinding& resolution, ResolveSet& resolveSet)
    {
        // Chains of named re-exports are followed by this loop and use no extra native stack; only
        // star exports recurse.
        ModuleRecord* module = this;
        for (;;)
        {
            // Cleared on each round, so a false result leaves no module behind and ambiguous is
            // set only by a star conflict.
            resolution = ResolvedBinding();
            // The same module and name met twice counts as not found, without ambiguity. If a
            // re-exports x from b and b re-exports x from a, the set holds (a, x) and (b, x) when
            // (a, x) comes round again.
            for (const ResolveSetEntry& entry : resolveSet)
                if (entry.module == module && entry.name == name)
                    return false;
            resolveSet.PushBack(ResolveSetEntry{module, name});
            PrimitiveString* defaultName = m_runtime->WellKnownName(WellKnown::Default);
            if (module->m_type != ModuleType::Script)
            {
                if (name != defaultName)
                    return false;
                resolution.module = module;
                resolution.bindingName = StringRef(defaultName);
                return true;
            }
            const Program* program = module->m_script->program;
            bool found = false;
            // Order decides shadowing: local exports win over indirect ones, and both win over
            // star exports.
            for (const ExportEntry& entry : program->localExports)
            {
                if (entry.exportName.Get() == name)
                {
                    resolution.module = module;
                    resolution.bindingName = entry.localName;
                    return true;
                }
            }
            for (const ExportEntry& entry : program->indirectExports)
            {
                if (entry.exportName.Get() != name)
                    continue;
                ModuleRecord* target = module->RequestedModule(entry.requestIndex);
                // No import name means that the target's whole namespace is exported; bindingName
                // stays null to say so, and GetBindingValue relies on it.
                if (!entry.importName)
                {
                    resolution.module = target;
                    return true;
                }
                // Both the module and the name change. With b exported as a from m, looking up b
                // here goes on as looking up a in m.
                module = target;
                name = entry.importName.Get();
                found = true;
                break;
            }
            if (found)
            {
                m_runtime->CountInterruptCheck();
                continue;
            }
            // A star export does not pass on the default export, so the search ends here for that
            // name.
            if (name == defaultName)
                return false;
            ResolvedBinding starResolution;
            for (const ExportEntry& entry : program->starExports)
            {
                CheckModuleWalk(m_runtime);
                ResolvedBinding inner;
                const bool resolved =
                    module->RequestedModule(entry.requestIndex)->ResolveExport(name, inner, resolveSet);
                // A conflict further down decides the result at once, even if another star export
                // has already supplied a binding.
                if (inner.ambiguous)
                {
                    resolution.ambiguous = true;
                    return false;
                }
                // Also the normal case for the second path of a diamond. If two star exports both
                // lead to D, the first finds x there and the second meets (D, x) in the shared set
                // and gets false, so the first result stands.
                if (!resolved)
                    continue;
                // Two star exports agree when they end at the same module and the same binding
                // name; otherwise the name is ambiguous and no winner is picked.
                if (starResolution.module == nullptr)
                    starResolution = static_cast<ResolvedBinding&&>(inner);
                else if (inner.module != starResolution.module ||
                         inner.bindingName.Get() != starResolution.bindingName.Get())
                {
                    resolution.ambiguous = true;
                    return false;
                }
            }
            if (starResolution.module == nullptr)
                return false;
            resolution = static_cast<ResolvedBinding&&>(starResolution);
            return true;
        }
    }

    void ModuleRecord::GetExportedNames(StringArray& names, ModuleStack& exportStarSet)
    {
        // The set is shared by the whole recursion, so a module reached twice through star exports
        // adds its names once, and a circle of star exports ends.
        if (ModuleListContains(exportStarSet, this))
            return;
        CheckModuleWalk(m_runtime);
        exportStarSet.PushBack(this);
        PrimitiveString* defaultName = m_runtime->WellKnownName(WellKnown::Default);
        if (m_type != ModuleType::Script)
        {
            names.PushBack(StringRef(defaultName));
            return;
        }
        const Program* program = m_script->program;
        for (const ExportEntry& entry : program->localExports)
            names.PushBack(entry.exportName);
        for (const ExportEntry& entry : program->indirectExports)
            names.PushBack(entry.exportName);
        for (const ExportEntry& entry : program->starExports)
        {
            // Collected separately so that each name can be filtered: the default export is
            // dropped, and a name already present, from this module or an earlier star export, is
            // not added twice.
            StringArray starNames;
            RequestedModule(entry.requestIndex)->GetExportedNames(starNames, exportStarSet);
            for (StringRef& name : starNames)
                if (name.Get() != defaultName && !ModuleNamesContain(names, name.Get()))
                    names.PushBack(static_cast<StringRef&&>(name));
        }
    }

    // ---- Namespaces.

    namespace
    {
        struct ExportNameOrder
        {
            bool Less(const StringRef& x, const StringRef& y) const noexcept { return x->Compare(*y) < 0; }
        };
    }

    void SortExportNames(StringArray& names)
    {
        ExportNameOrder order;
        StableSortValues(names, order);
    }

    ModuleNamespaceObject* ModuleRecord::GetModuleNamespace()
    {
        // Built once and kept, so repeated calls for a module give the same object.
        if (m_namespace)
            return m_namespace.As<ModuleNamespaceObject>();
        StringArray names;
        ModuleStack exportStarSet;
        GetExportedNames(names, exportStarSet);
        // Names that do not resolve are left out without an error. If two star exports each supply
        // their own x, the namespace has no x, whereas a re-export of x by name fails at link
        // time.
        StringArray kept;
        for (const StringRef& name : names)
        {
            ResolvedBinding resolution;
            ResolveSet resolveSet;
            if (ResolveExport(name.Get(), resolution, resolveSet))
                kept.PushBack(name);
        }
        // The namespace object lists its keys in the stored order, so sorting has to happen before
        // it is built.
        SortExportNames(kept);
        m_namespace = CellRef(m_runtime->GetHeap().NewCell<ModuleNamespaceObject>(m_runtime, this, kept));
        return m_namespace.As<ModuleNamespaceObject>();
    }

    ModuleNamespaceObject::ModuleNamespaceObject(Runtime* runtime, ModuleRecord* module, StringArray& exports)
        : Object(runtime, nullptr), m_module(module), m_exports(static_cast<StringArray&&>(exports))
    {
        // Leaves the caller's array in a known empty state after the move.
        exports = StringArray();
        SetKind(ObjectKind::ModuleNamespace);
        MarkExotic();
        // Must come before PreventExtensions, which closes the object to new properties. The
        // attribute value 0 makes the tag neither writable, enumerable nor configurable.
        SetOwnProperty(runtime->WellKnownName(WellKnown::SymbolToStringTag),
                       PropertyDescriptor::Data(Value(runtime->Intern(core::StringView("Module"))), 0));
        Object::PreventExtensions();
    }

    ModuleNamespaceObject::~ModuleNamespaceObject() = default;

    void ModuleNamespaceObject::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        if (m_module)
            visitor.VisitCell(m_module.Get());
    }

    void ModuleNamespaceObject::Clear() noexcept
    {
        Object::Clear();
        // From here on Module() is null, which GetBindingValue checks for; the list of names
        // stays.
        m_module = CellRef();
    }

    bool ModuleNamespaceObject::IsExport(PrimitiveString* key) const noexcept
    {
        return ModuleNamesContain(m_exports, key);
    }

    bool ModuleNamespaceObject::GetBindingValue(PrimitiveString* name, Value& out)
    {
        ModuleRecord* module = Module();
        if (module == nullptr)
            return false;
        ResolvedBinding resolution;
        ResolveSet resolveSet;
        if (!module->ResolveExport(name, resolution, resolveSet))
            return false;
        // The export is itself a namespace, which is created now if this is its first use.
        if (!resolution.bindingName)
        {
            out = Value::FromCell(resolution.module->GetModuleNamespace());
            return true;
        }
        Environment* environment = resolution.module->GetEnvironment();
        // The environment is set during linking, so an export read before that counts as
        // uninitialised.
        if (environment == nullptr)
            return false;
        Binding* binding = environment->FindBinding(resolution.bindingName.Get());
        // An empty value marks a binding whose declaration has not run yet, as can be seen when
        // modules in a cycle read each other early. Get turns this false into a ReferenceError.
        if (binding == nullptr || binding->value.IsEmpty())
            return false;
        out = binding->value;
        return true;
    }

    // The prototype is fixed at null, so setting null again succeeds and anything else is refused.
    bool ModuleNamespaceObject::SetPrototypeOf(Object* prototype) { return prototype == nullptr; }

    bool ModuleNamespaceObject::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        if (key->IsSymbol())
            return Object::GetOwnProperty(key, out);
        if (!IsExport(key))
            return false;
        Value value;
        // Throws for an uninitialised export, so asking for its descriptor fails in the same way
        // as reading it. DefineOwnProperty inherits this through its call here.
        Get(value, key, Value::FromCell(this));
        // Reported as writable because the exporting module may still change the value, although
        // Set on the namespace refuses.
        out = PropertyDescriptor::Data(value, PropertyAttribute::Writable | PropertyAttribute::Enumerable);
        return true;
    }

    bool ModuleNamespaceObject::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        if (key->IsSymbol())
            return Object::DefineOwnProperty(key, descriptor);
        PropertyDescriptor current;
        if (!GetOwnProperty(key, current))
            return false;
        // A definition succeeds only if it changes nothing. For an export whose value is 1, a
        // descriptor with just the value 1 gives true; value 2, an accessor or enumerable false
        // gives false.
        if ((descriptor.hasConfigurable && descriptor.configurable) ||
            (descriptor.hasEnumerable && !descriptor.enumerable) || descriptor.IsAccessor() ||
            (descriptor.hasWritable && !descriptor.writable))
            return false;
        if (descriptor.hasValue)
            return SameValue(descriptor.value, current.value);
        return true;
    }

    bool ModuleNamespaceObject::Delete(PrimitiveString* key)
    {
        if (key->IsSymbol())
            return Object::Delete(key);
        // Deleting a name that is not exported reports success, since there is nothing to remove;
        // an export cannot be deleted.
        return !IsExport(key);
    }

    void ModuleNamespaceObject::OwnPropertyKeys(StringArray& out)
    {
        // Export names go first in sorted order, followed by the keys held by the base object,
        // such as the toStringTag symbol.
        for (const StringRef& name : m_exports)
            out.PushBack(name);
        Object::OwnPropertyKeys(out);
    }

    bool ModuleNamespaceObject::HasProperty(PrimitiveString* key)
    {
        if (key->IsSymbol())
            return Object::HasProperty(key);
        // Does not read the binding, so an export that is still uninitialised is reported as
        // present without an error.
        return IsExport(key);
    }

    void ModuleNamespaceObject::Get(Value& out, PrimitiveString* key, const Value& receiver)
    {
        if (key->IsSymbol())
        {
            Object::Get(out, key, receiver);
            return;
        }
        // An unknown name is not an error here, unlike an export that exists but is uninitialised.
        if (!IsExport(key))
        {
            out = Value();
            return;
        }
        if (!GetBindingValue(key, out))
        {
            core::String message;
            core::Format(message, "Cannot access '{0}' before initialization", key->ToUtf8());
            GetRuntime()->ThrowReferenceError(message);
        }
    }

    // Refuses symbols as well as names; exports change only through the module that owns the
    // binding.
    bool ModuleNamespaceObject::Set(PrimitiveString* key, const Value& value, const Value& receiver)
    {
        (void)key;
        (void)value;
        (void)receiver;
        return false;
    }

    void ThrowUnresolvedImport(Runtime* runtime, const ModuleRecord* importer, uint32_t request,
                               PrimitiveString* name, bool ambiguous)
    {
        core::String message;
        // The specifier as written in the importing source, not the resolved module name.
        const core::String specifier = importer->RequestSpecifier(request);
        const core::String text = name->ToUtf8();
        if (ambiguous)
            core::Format(message, "The requested module '{0}' contains conflicting star exports for name '{1}'",
                         specifier, text);
        else
            core::Format(message, "The requested module '{0}' does not provide an export named '{1}'", specifier, text);
        runtime->ThrowSyntaxError(message);
    }
}
