// Module environments and module bodies: imports become bindings that read
// through to the exporting module's environment, so an importer sees the
// exporter's current value and its dead zone.

#include "javascript/interpreter/Interpreter.h"

#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/FunctionCode.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/modules/ModuleRecord.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        uint32_t ModuleEnvironmentRoom(uint64_t count) noexcept
        {
            return count > 0xFFFFu ? 0xFFFFu : static_cast<uint32_t>(count);
        }

        // Pops a module frame however its run ends.
        struct ModuleFramePop
        {
            Interpreter* interpreter;
            Interpreter::Frame* frame;
            bool generatorFrame;
            ~ModuleFramePop()
            {
                if (generatorFrame)
                    interpreter->PopGeneratorFrame(frame);
                else
                    interpreter->PopTreeFrame(frame);
            }
        };

        void PrepareModuleFrame(Interpreter::Frame* frame, ModuleRecord* module, GeneratorObject* generator)
        {
            CompiledScript* script = module->Script();
            frame->script = script;
            frame->function = nullptr;
            frame->callee = CellRef();
            frame->thisEnvironment = nullptr;
            frame->thisValue = Value();
            frame->newTarget = Value();
            frame->strict = 1;
            frame->currentNode = script->program;
            frame->environment = CellRef(module->GetEnvironment());
            frame->entryEnvironment = frame->environment;
            frame->generator = generator;
            frame->pendingLabel = nullptr;
        }
    }

    void Interpreter::InitializeModuleEnvironment(ModuleRecord* module)
    {
        RealmScope realmScope(m_runtime, module->GetRealmOfRecord());
        Realm* realm = m_runtime->CurrentRealm();
        auto* global = realm != nullptr ? static_cast<Environment*>(realm->GlobalEnvironment()) : nullptr;
        CompiledScript* script = module->Script();
        // The body is compiled before any of its functions can be: the
        // first compilation of a unit analyses the whole module, and only
        // the program's own compilation counts its body in.
        CompileProgram(*script);
        const Program& program = *script->program;
        const ScopeDeclarations& scope = program.scope;
        module->SetEnvironment(Environment::Create(
            m_runtime->GetHeap(), global,
            ModuleEnvironmentRoom(program.imports.Count() + scope.varNames.Count() + scope.lexicals.Count() +
                                  scope.functions.Count())));
        Environment* environment = module->GetEnvironment();

        for (const ImportEntry& entry : program.imports)
        {
            ModuleRecord* required = module->RequestedModule(entry.requestIndex);
            if (!entry.importName)
            {
                environment->AddBinding(entry.localName.Get(), Value::FromCell(required->GetModuleNamespace()), true)
                    ->lexical = 1;
                continue;
            }
            ResolvedBinding resolution;
            ResolveSet resolveSet;
            if (!required->ResolveExport(entry.importName.Get(), resolution, resolveSet))
                ThrowUnresolvedImport(m_runtime, module, entry.requestIndex, entry.importName.Get(),
                                            resolution.ambiguous);
            if (!resolution.bindingName)
            {
                environment
                    ->AddBinding(entry.localName.Get(), Value::FromCell(resolution.module->GetModuleNamespace()), true)
                    ->lexical = 1;
                continue;
            }
            const uint32_t position = environment->EnsureImports().Append(resolution.module, resolution.bindingName.Get());
            Binding* binding = environment->AddBinding(entry.localName.Get(), Value(), true);
            binding->lexical = 1;
            binding->MakeImport(position);
        }

        Frame* frame = PushTreeFrame(m_currentFrame);
        ModuleFramePop pop{this, frame, false};
        PrepareModuleFrame(frame, module, nullptr);
        for (const StringRef& name : scope.varNames)
            if (environment->FindBinding(name.Get()) == nullptr)
                environment->AddBinding(name.Get(), Value(), false);
        for (const LexicalDeclaration& lexical : scope.lexicals)
            if (!lexical.isImport && environment->FindBinding(lexical.name.Get()) == nullptr)
                environment->AddBinding(lexical.name.Get(), Value::Empty(), lexical.isConst)->lexical = 1;
        for (const FunctionDeclaration* declaration : scope.functions)
        {
            Value function;
            MakeClosure(function, declaration->function, frame);
            PrimitiveString* name = declaration->function->name.Get();
            if (Binding* binding = environment->FindBinding(name))
            {
                // A declaration never shares its name with an import: the
                // import's list position stays.
                if (binding->import == 0)
                    binding->value = function;
            }
            else
                environment->AddBinding(name, function, false);
        }
    }

    void Interpreter::ExecuteModule(ModuleRecord* module, GeneratorObject* generator)
    {
        RealmScope realmScope(m_runtime, module->GetRealmOfRecord());
        CompiledScript* script = module->Script();
        const FunctionCode* code = CompileProgram(*script);
        if (code != nullptr && generator == nullptr)
        {
            // A body without top-level await runs as top-level code; this
            // is undefined.
            Frame* frame = PushFrame(m_currentFrame, *code, Value(), nullptr, 0, false, true);
            frame->script = script;
            frame->currentNode = script->program;
            frame->environment = CellRef(module->GetEnvironment());
            frame->entryEnvironment = frame->environment;
            RunEntryFrame(frame, nullptr);
            return;
        }
        // A module run as a native async body has a carrier without a frame of its own.
        Frame carrierFrame;
        struct CarrierFrame
        {
            GeneratorObject* carrier;
            ~CarrierFrame()
            {
                if (carrier != nullptr)
                    SetGeneratorFrame(carrier, nullptr);
            }
        } ownFrame{generator != nullptr && GeneratorFrameOf(generator) == nullptr ? generator : nullptr};
        if (ownFrame.carrier != nullptr)
            SetGeneratorFrame(generator, &carrierFrame);
        Frame* frame = generator != nullptr ? PushGeneratorFrame(generator) : PushTreeFrame(m_currentFrame);
        ModuleFramePop pop{this, frame, generator != nullptr};
        PrepareModuleFrame(frame, module, generator);
        if (code != nullptr)
        {
            RunModuleCode(frame, *code);
            return;
        }
        // On the tree-walking tier a top-level await suspends the body's
        // coroutine the same way.
        EvaluateStatementList(script->program->body, frame);
    }

    void Interpreter::RunModuleCode(Frame* frame, const FunctionCode& code)
    {
        // The body runs in the generator's frame on its coroutine, so an
        // await suspends the whole native stack under it; the registers are
        // the frame's own.
        struct RegistersRelease
        {
            Frame* frame;
            ~RegistersRelease()
            {
                frame->code = nullptr;
                frame->registers = nullptr;
                frame->ownRegisters.Clear();
            }
        } release{frame};
        frame->ownRegisters.Resize(code.registerCount);
        frame->registers = frame->ownRegisters.Data();
        frame->arguments = frame->registers + code.registerCount;
        frame->argumentCount = 0;
        frame->code = &code;
        frame->index = 0;
        frame->scopeDepth = 0;
        frame->returnsToLoop = 0;
        try
        {
            Run(frame);
        }
        catch (const core::CoroutineAborted&)
        {
            // A body closed while suspended: its closer restores the frame list.
            throw;
        }
        catch (...)
        {
            // Frames the loop pushed above this one go first.
            while (m_currentFrame != frame)
            {
                Frame* top = m_currentFrame;
                PopFrame(top, top->caller);
                ReleaseFrame(top);
            }
            throw;
        }
        if (m_exceptionPending)
            Throw(TakePendingException());
    }

    void Interpreter::ReadImportBinding(Environment* environment, Binding* binding, PrimitiveString* name, Value& out)
    {
        // An import resolves to a module's own binding; one hop suffices, but
        // a chain is followed (bounded) rather than trusted.
        for (uint32_t hops = 0; hops < 64; ++hops)
        {
            ImportList* imports = environment->Imports();
            const uint32_t position = binding->ImportPosition();
            if (imports == nullptr || position >= imports->Count())
                ThrowUninitialized(name);
            const ImportBinding& target = (*imports)[position];
            auto* exporter = target.module.As<ModuleRecord>();
            Environment* exporterEnvironment = exporter != nullptr ? exporter->GetEnvironment() : nullptr;
            Binding* exported =
                exporterEnvironment != nullptr ? exporterEnvironment->FindBinding(target.name.Get()) : nullptr;
            if (exported == nullptr)
                ThrowUninitialized(name);
            if (exported->import == 0)
            {
                if (exported->value.IsEmpty())
                    ThrowUninitialized(name);
                out = exported->value;
                return;
            }
            environment = exporterEnvironment;
            binding = exported;
        }
        ThrowUninitialized(name);
    }

    void Interpreter::EvaluateImportCall(Value& out, ImportCall* node, Frame* frame)
    {
        Value specifier;
        Evaluate(specifier, node->specifier, frame);
        Value options;
        if (node->options != nullptr)
            Evaluate(options, node->options, frame);
        frame->currentNode = node;
        const core::String referrer = frame->script != nullptr ? frame->script->SourceName() : core::String();
        out = DynamicImport(m_runtime, referrer.View(), specifier, options);
    }

    void Interpreter::EvaluateImportMeta(Value& out, Frame* frame)
    {
        Object* record = frame->script != nullptr ? frame->script->moduleRecord : nullptr;
        if (record == nullptr)
            m_runtime->ThrowSyntaxError("Cannot use 'import.meta' outside a module");
        out = Value::FromCell(static_cast<ModuleRecord*>(record)->ImportMeta());
    }
}
