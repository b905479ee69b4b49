// ---- WebAssembly
#include "javascript/wasm/ScriptInterface.h"
// ---- end of WebAssembly block
#include "core/Exception.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/Parser.h"
#include "javascript/intl/IntlNamespace.h"
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/AtomicsBuiltins.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/regexp/RegExpBuiltins.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/ObjectClasses.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/WeakReferences.h"

namespace javascript
{
    // The text of the built-ins script, in pieces joined at its first
    // compilation (javascript/runtime/BuiltinsScript.cpp).
    extern const char* const BuiltinsScriptPieces[];
    // Must match the number of entries in BuiltinsScriptPieces: the join in RunBuiltinsScript
    // trusts it as its only bound.
    extern const uint32_t BuiltinsScriptPieceCount;

    namespace
    {
        // Function.prototype's behaviour.
        void IntrinsicsReturnUndefined(Value* out, CallContext*) { *out = Value(); }

        // The global object's table starts with room for the globals.
        constexpr uint32_t IntrinsicsGlobalTableRoom = 64;
        constexpr uint32_t IntrinsicsNestedParseDepth = 150;
    }

    // The new realm is made current before MakeIntrinsics runs, because that method takes no realm
    // argument and fills whichever one m_currentRealm names. The returned reference keeps the
    // realm alive for the caller.
    CellRef Runtime::NewRealm(GlobalObjectFactory factory, void* context)
    {
        CellRef realm(m_heap.NewCell<Realm>());
        RealmScope scope(this, realm.As<Realm>());
        MakeIntrinsics(factory, context);
        return realm;
    }

    // Builds from the root outwards: the prototypes that others inherit from, then the global
    // object and its environment, then the built-in families, and last the script-written methods.
    // Needs a current realm, which it uses without a null check.
    void Runtime::MakeIntrinsics(GlobalObjectFactory factory, void* context)
    {
        Realm* realm = m_currentRealm;
        // The one object here made with a null prototype, so lookups along the chain end at it.
        // Fixing that prototype below keeps script from putting anything behind it.
        CellRef objectPrototype(Object::New(this, nullptr));
        Object* root = objectPrototype.As<Object>();
        root->SetImmutablePrototype();
        realm->SetFixed(FixedIntrinsic::ObjectPrototype, root);

        // Function.prototype is itself callable, so it is a native function rather than a plain
        // object. Its own prototype is the root object.
        CellRef functionPrototype(
            m_heap.NewCell<NativeFunction>(this, root, m_wellKnown[WellKnown::Empty], IntrinsicsReturnUndefined, 0, nullptr));
        realm->SetFixed(FixedIntrinsic::FunctionPrototype, functionPrototype.As<Object>());

        // Array.prototype is itself an array. RunBuiltinsScript later adds the script-written
        // methods to this same object.
        CellRef arrayPrototype(m_heap.NewPlainArray(this, root));
        realm->SetFixed(FixedIntrinsic::ArrayPrototype, arrayPrototype.As<Object>());

        // These prototypes are themselves wrapper objects with a primitive inside, so
        // Number.prototype.valueOf() gives 0 instead of throwing a TypeError.
        const struct
        {
            FixedIntrinsic slot;
            Value primitive;
        } wrappers[] = {
            {FixedIntrinsic::StringPrototype, Value::FromString(m_wellKnown[WellKnown::Empty])},
            {FixedIntrinsic::NumberPrototype, Value::Number(0)},
            {FixedIntrinsic::BooleanPrototype, Value::Boolean(false)},
        };
        for (const auto& wrapper : wrappers)
        {
            CellRef prototype(m_heap.NewCell<PrimitiveObject>(this, root, wrapper.primitive));
            realm->SetFixed(wrapper.slot, prototype.As<Object>());
        }
        // ErrorPrototype has to be filled by this loop before it is read below as the parent of
        // the specific error prototypes.
        for (FixedIntrinsic slot : {FixedIntrinsic::RegExpPrototype, FixedIntrinsic::SymbolPrototype,
                                    FixedIntrinsic::DatePrototype, FixedIntrinsic::ErrorPrototype})
        {
            CellRef prototype(Object::New(this, root));
            realm->SetFixed(slot, prototype.As<Object>());
        }
        Object* errorPrototype = realm->Fixed(FixedIntrinsic::ErrorPrototype);
        // Walks the enum by number with both ends included, so the slots from EvalErrorPrototype
        // to URIErrorPrototype must stay contiguous and hold error prototypes only. An unrelated
        // slot placed between them would be given an object that inherits from Error.prototype.
        for (uint8_t slot = static_cast<uint8_t>(FixedIntrinsic::EvalErrorPrototype);
             slot <= static_cast<uint8_t>(FixedIntrinsic::URIErrorPrototype); ++slot)
        {
            CellRef prototype(Object::New(this, errorPrototype));
            realm->SetFixed(static_cast<FixedIntrinsic>(slot), prototype.As<Object>());
        }

        // A host's factory receives the root object so that its global can inherit from it;
        // without a factory the global is a plain object. The factory must return an object, since
        // the result is used at once.
        CellRef global = factory != nullptr ? factory(this, root, context) : CellRef(Object::New(this, root));
        Object* globalObject = global.As<Object>();
        realm->SetGlobalObject(globalObject);
        // A factory's global may already have a larger table, so room is only ever added: a
        // capacity of 16 is raised, one of 64 or more is left alone.
        if (globalObject->PropertyCapacity() < IntrinsicsGlobalTableRoom)
            globalObject->ReserveProperties(IntrinsicsGlobalTableRoom);
        // The global environment is bound to the global object, so global names and that object's
        // properties are the same storage.
        CellRef environment = Environment::Create(m_heap, nullptr, 0);
        environment.As<Environment>()->SetBindingObject(globalObject);
        realm->SetGlobalEnvironment(environment.Get());

        // The families in their fixed order: later ones read the slots
        // earlier ones filled. Each missing family joins at its place when it
        // exists (Intl and WebAssembly).
        SetUpGlobalFunctions();
        InstallObjectBuiltins();
        SetUpFunction();
        SetUpIterators();
        SetUpIteratorHelpers();
        SetUpGenerators();
        SetUpCollections();
        SetUpWeakReferences(this);
        SetUpArray();
        InstallStringBuiltins();
        SetUpNumber();
        SetUpBoolean();
        InstallErrorBuiltins();
        SetUpPromise();
        SetUpProxyAndReflect();
        InstallArrayBuffers(this);
        InstallTypedArrays(this);
        InstallAtomics(this);
        SetUpMath();
        SetUpJSON();
        InstallRegExp(this);
        SetUpSymbol();
        SetUpBigInt();
        InstallDateBuiltins();
        InstallIntl(this);
        // ---- WebAssembly
        wasm::InstallWebAssembly(this);
        // ---- end of WebAssembly block

        // The built-ins script needs the interpreter; a runtime without one
        // has realms without the script-written methods.
        if (m_scriptRunner != nullptr)
            RunBuiltinsScript();
    }

    // Parses the script once per runtime and runs it once for each realm. The script's result is
    // expected to be an object whose ArrayPrototype property is a table of methods, which are
    // copied onto the current realm's Array.prototype. If either is not an object, the method
    // returns quietly and adds nothing.
    void Runtime::RunBuiltinsScript()
    {
        EntryScope entry(this);
        if (!m_builtinsScript)
        {
            // The pieces are joined with no separator and parsed as one text, so a piece may end
            // in the middle of a statement.
            core::String text;
            for (uint32_t i = 0; i < BuiltinsScriptPieceCount; ++i)
                text.AppendView(core::StringView(BuiltinsScriptPieces[i]));
            Parser parser(m_atoms);
            // Realms may be made from inside running script.
            parser.SetStackLimit(m_stackLimit, IntrinsicsNestedParseDepth);
            m_builtinsScript = parser.ParseScript(text.View(), core::StringView("builtins"), false);
            // A null result leaves m_builtinsScript empty, so a later realm parses again. The
            // failure leaves as a core exception, not as a script error.
            if (!m_builtinsScript)
                core::ThrowInvalidArgument();
            // Set before the first run, and once is enough because later realms reuse the same
            // compiled script.
            m_builtinsScript->isBuiltinsScript = true;
        }
        // MakeIntrinsics checks this before calling; the test covers any other caller.
        if (m_scriptRunner == nullptr)
            ThrowTypeError(core::StringView("Script code cannot run: the runtime has no interpreter"));
        Value result;
        m_scriptRunner->RunScript(result, *m_builtinsScript);
        if (!result.IsObject())
            return;
        Value methods;
        static_cast<Object*>(result.AsCell())->GetByName(methods, core::StringView("ArrayPrototype"));
        if (!methods.IsObject())
            return;
        Object* table = static_cast<Object*>(methods.AsCell());
        Object* arrayPrototype = m_currentRealm->Fixed(FixedIntrinsic::ArrayPrototype);
        StringArray keys;
        table->OwnPropertyKeys(keys);
        for (const StringRef& key : keys)
        {
            Value method;
            table->Get(method, key.Get());
            // Copied with an explicit descriptor instead of a plain assignment, so the methods are
            // not enumerable: a for-in loop over [7] visits "0" and none of these names. Script
            // can still replace or delete them.
            arrayPrototype->SetOwnProperty(
                key.Get(), PropertyDescriptor::Data(method, PropertyAttribute::Writable | PropertyAttribute::Configurable));
        }
    }

    // The answer follows the current realm, so inside DrainJobs it comes from the realm of the job
    // being run. With no current realm it is null, which callers must allow for.
    Object* Runtime::GetIntrinsic(uint32_t i) const noexcept
    {
        return m_currentRealm != nullptr ? m_currentRealm->Intrinsic(i) : nullptr;
    }

    // Gives the wrapper object made in MakeIntrinsics, or null when no realm is current.
    Object* Runtime::CurrentStringPrototype() const noexcept
    {
        return m_currentRealm != nullptr ? m_currentRealm->Fixed(FixedIntrinsic::StringPrototype) : nullptr;
    }
}
