/*
 * Implements the function object behind script code: it ties a syntax tree node to the environment
 * and realm it was created in, and hands calls to the runtime's script runner. State that a plain
 * function lacks sits in a side record that is allocated on first need and reached through the
 * object's extension word. The length, name and prototype properties are also made late, so the
 * property overrides materialize a key before passing it to Object. Two one-time flags keep a
 * deleted property from coming back. Trace and Clear cover the same references, both in the
 * function and in its side record.
 */
#include "javascript/runtime/ScriptFunction.h"

#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <new>

namespace javascript
{
    namespace
    {
        // Shared by Call and Construct. Being noreturn, it lets both use the runner after their
        // null check without another branch.
        [[noreturn]] void ThrowNoScriptRunner(Runtime* runtime)
        {
            runtime->ThrowTypeError(core::StringView("Script code cannot run: the runtime has no interpreter"));
        }

        // CapturedThis returns a reference, so a function without a side record needs a lasting
        // object to refer to.
        const Value ScriptFunctionNoCapturedThis;
    }

    struct ScriptFunction::Extras
    {
        // The record is the sole owner of the class elements, so dropping it frees them too.
        ~Extras() { delete classElements; }

        Value capturedThis;
        CellRef capturedFunctionEnvironment;
        CellRef homeObject;
        ClassElements* classElements = nullptr;
        StringRef name;
        StringRef initializerName;
    };

    // Returns the side record, allocating it on first use. The pointer is stored in the extension
    // word before it is returned, so the destructor will find it. Throws out of memory when the
    // allocation fails, leaving the function unchanged.
    ScriptFunction::Extras& ScriptFunction::MakeExtras()
    {
        Extras* extras = ExtrasRecord();
        if (extras == nullptr)
        {
            extras = new (std::nothrow) Extras();
            if (extras == nullptr)
                core::detail::ThrowOutOfMemory();
            StoreExtension(extras);
        }
        return *extras;
    }

    void ScriptFunction::DropExtras() noexcept
    {
        // Detached first: releasing what it holds may reach this function again.
        Extras* extras = ExtrasRecord();
        StoreExtension(nullptr);
        delete extras;
    }

    // The reference points into the side record when there is one, so it must not be kept past the
    // life of the function.
    const Value& ScriptFunction::CapturedThis() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->capturedThis : ScriptFunctionNoCapturedThis;
    }

    Object* ScriptFunction::HomeObject() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->homeObject.As<Object>() : nullptr;
    }

    void ScriptFunction::SetHomeObject(Object* object)
    {
        // Setting null on a function without a record is already the state it has, so nothing is
        // allocated. With a record present, null clears the field.
        if (object != nullptr || ExtrasRecord() != nullptr)
            MakeExtras().homeObject = CellRef(object);
    }

    ClassElements* ScriptFunction::GetClassElements() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->classElements : nullptr;
    }

    PrimitiveString* ScriptFunction::RuntimeName() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->name.Get() : nullptr;
    }

    // The name given here wins over the node's own, but it is read only once, when the length and
    // name pair is made. Setting it later does not change an existing name property.
    void ScriptFunction::SetRuntimeName(PrimitiveString* name)
    {
        if (name != nullptr || ExtrasRecord() != nullptr)
            MakeExtras().name = StringRef(name);
    }

    PrimitiveString* ScriptFunction::InitializerName() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->initializerName.Get() : nullptr;
    }

    void ScriptFunction::SetInitializerName(PrimitiveString* name)
    {
        if (name != nullptr || ExtrasRecord() != nullptr)
            MakeExtras().initializerName = StringRef(name);
    }

    CellRef ScriptFunction::New(Runtime* runtime, Object* prototype, CompiledScript* script, FunctionNode* node,
                                Environment* environment, const Value& capturedThis,
                                FunctionEnvironment* capturedFunctionEnvironment)
    {
        static_assert(sizeof(ScriptFunction) <= PoolSizeClass * Heap::SizeClassUnit,
                      "every script function fits its pool class");
        // The cell is allocated at the full size of its pool class rather than at sizeof, which
        // the assertion above keeps within that size.
        return CellRef(runtime->GetHeap().NewSizedCell<ScriptFunction>(
            PoolSizeClass * Heap::SizeClassUnit, runtime, prototype, script, node, environment, capturedThis,
            capturedFunctionEnvironment));
    }

    Object* ScriptFunction::PrototypeFor(Runtime* runtime, const FunctionNode* node)
    {
        Realm* realm = runtime->CurrentRealm();
        if (realm == nullptr)
            return nullptr;
        // The combined case must come first: an async generator has both flags set and would
        // otherwise be taken by the plain generator test.
        if (node->isGenerator && node->isAsync)
            return realm->Intrinsic(Realm::AsyncGeneratorFunctionPrototypeSlot);
        if (node->isGenerator)
            return realm->Intrinsic(Realm::GeneratorFunctionPrototypeSlot);
        if (node->isAsync)
            return realm->Intrinsic(Realm::AsyncFunctionPrototypeSlot);
        return realm->Fixed(FixedIntrinsic::FunctionPrototype);
    }

    ScriptFunction::ScriptFunction(Runtime* runtime, Object* prototype, CompiledScript* script, FunctionNode* node,
                                   Environment* environment, const Value& capturedThis,
                                   FunctionEnvironment* capturedFunctionEnvironment)
        : Object(runtime, prototype,
                 runtime->GetRootShape(LazyPrototypeOf(node) ? RootShape::FunctionWithPrototype : RootShape::Function),
                 true),
          m_node(node), m_environment(environment), m_realm(runtime->CurrentRealm())
    {
        // The extension word holds the side record: a host's tag is refused.
        ClaimExtension();
        // Only a function that captured something pays for the record here. An undefined this
        // needs none, since CapturedThis falls back to the shared default value.
        if (!capturedThis.IsUndefined() || capturedFunctionEnvironment != nullptr)
        {
            Extras& extras = MakeExtras();
            extras.capturedThis = capturedThis;
            extras.capturedFunctionEnvironment = CellRef(capturedFunctionEnvironment);
        }
        SetKind(ObjectKind::Function);
        SetFunctionClass(FunctionClass::Script);
        // Last, once nothing can throw: a constructor that throws runs no
        // destructor to give the hold back. The hold's tag is the pointer's
        // low bit (Script() masks it off; CompiledScript is incomplete there).
        static_assert(alignof(CompiledScript) >= 2);
        // For example, a script at 0x1000 whose hold returned true is stored as 0x1001, and as
        // 0x1000 when it returned false. The destructor hands the same flag back on release.
        if (script != nullptr)
            m_script = reinterpret_cast<uintptr_t>(script) | (script->HoldForFunction(runtime->Serial()) ? 1u : 0u);
    }

    ScriptFunction::~ScriptFunction()
    {
        DropExtras();
        m_realm.Reset();
        m_environment.Reset();
        if (CompiledScript* script = Script())
        {
            // The flag is read before the word is zeroed, and the word is zeroed before the
            // release, so Script() no longer yields the pointer while the release runs.
            const bool owners = (m_script & 1) != 0;
            m_script = 0;
            script->ReleaseForFunction(owners);
        }
    }

    // Takes ownership of the elements, even on failure: if the record cannot be allocated they are
    // deleted before the exception goes on. The set passed in must not be the one already held,
    // because the old set is deleted at the end.
    void ScriptFunction::SetClassElements(ClassElements* elements)
    {
        if (elements == nullptr && ExtrasRecord() == nullptr)
            return;
        Extras* extras;
        try
        {
            extras = &MakeExtras();
        }
        catch (...)
        {
            delete elements;
            throw;
        }
        // The new set is installed before the old one is deleted, so code reached by that deletion
        // sees the new set and not a dangling pointer.
        ClassElements* old = extras->classElements;
        extras->classElements = elements;
        delete old;
    }

    FunctionEnvironment* ScriptFunction::CapturedFunctionEnvironment() const noexcept
    {
        const Extras* extras = ExtrasRecord();
        return extras != nullptr ? extras->capturedFunctionEnvironment.As<FunctionEnvironment>() : nullptr;
    }

    // Reports the cells this function refers to. A new field that holds a cell has to be added
    // both here and in Clear. The script is absent because it is kept by its own hold, not by a
    // cell reference.
    void ScriptFunction::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        for (const CellRef* ref : {&m_environment, &m_realm})
            if (*ref)
                visitor.VisitCell(ref->Get());
        Extras* extras = ExtrasRecord();
        if (extras == nullptr)
            return;
        for (const CellRef* ref : {&extras->capturedFunctionEnvironment, &extras->homeObject})
            if (*ref)
                visitor.VisitCell(ref->Get());
        if (extras->capturedThis.IsObject())
            visitor.VisitCell(extras->capturedThis.AsCell());
        if (ClassElements* elements = extras->classElements)
        {
            // A private element may carry a value, a getter or a setter, so all three are checked
            // and just the objects among them are visited.
            for (const PrivateElement& element : elements->privateMethods)
                for (const Value* value : {&element.value, &element.getter, &element.setter})
                    if (value->IsObject())
                        visitor.VisitCell(value->AsCell());
            for (const ClassFieldDefinition& field : elements->fields)
                if (field.initializer.IsObject())
                    visitor.VisitCell(field.initializer.AsCell());
        }
    }

    // Breaks the references but keeps the side record itself, which the destructor frees. The
    // realm is null afterwards, a case that MaterializeLazyProperty allows for.
    void ScriptFunction::Clear() noexcept
    {
        Object::Clear();
        m_environment.Reset();
        m_realm.Reset();
        if (Extras* extras = ExtrasRecord())
        {
            // The names are no references of the collector's: they stay.
            extras->capturedThis.Release();
            extras->capturedFunctionEnvironment.Reset();
            extras->homeObject.Reset();
            // Detached before deletion, so that nothing reached while the elements are destroyed
            // can find them through the record.
            ClassElements* elements = extras->classElements;
            extras->classElements = nullptr;
            delete elements;
        }
    }

    // Generators have a prototype property even when they are methods or async. Otherwise arrows,
    // methods and async functions have none. So a generator method gives true, and a plain method
    // gives false. The constructor picks the root shape by this same test.
    bool ScriptFunction::LazyPrototypeOf(const FunctionNode* node) noexcept
    {
        return node->isGenerator || !(node->isArrow || node->isMethod || node->isAsync);
    }

    bool ScriptFunction::HasLazyPrototype() const noexcept { return LazyPrototypeOf(m_node); }

    // Differs from LazyPrototypeOf only for generators, which have a prototype property yet cannot
    // be constructed.
    bool ScriptFunction::IsConstructor()
    {
        return !(m_node->isArrow || m_node->isMethod || m_node->isGenerator || m_node->isAsync);
    }

    bool ScriptFunction::IsClassConstructor() { return m_node->isClassConstructor; }

    // Creates the built-in property behind a key the first time that key is touched, and does
    // nothing for other keys or once the matching flag is set. Putting this off spares a function
    // whose prototype is never asked for the extra object and the cycle it forms.
    void ScriptFunction::MaterializeLazyProperty(PrimitiveString* key)
    {
        Runtime* runtime = GetRuntime();
        if (runtime == nullptr)
            return;
        PrimitiveString* length = runtime->WellKnownName(WellKnown::Length);
        PrimitiveString* name = runtime->WellKnownName(WellKnown::Name);
        // Length and name are made as a pair whichever is asked for, which keeps their relative
        // order fixed.
        if (!LengthAndNameMade() && (key == length || key == name))
        {
            // Marked before the properties are set, so a nested request for either key returns
            // instead of starting over.
            MarkLengthAndNameMade();
            const uint32_t before = PropertyCount();
            SetOwnProperty(length, PropertyDescriptor::Data(Value::Number(m_node->length),
                                                            PropertyAttribute::Configurable));
            PrimitiveString* text = RuntimeName() != nullptr ? RuntimeName()
                                    : m_node->name ? m_node->name.Get()
                                                   : runtime->WellKnownName(WellKnown::Empty);
            SetOwnProperty(name, PropertyDescriptor::Data(Value::FromString(text), PropertyAttribute::Configurable));
            // The function was made with them: they come before every key added since (a table
            // that had none keeps its shared shape).
            if (before != 0)
            {
                // With keys a and b present, the two additions give a, b, length, name. The first
                // move gives name, a, b, length and the second gives length, name, a, b.
                MoveLastEntryTo(0);
                MoveLastEntryTo(0);
            }
            return;
        }
        if (PrototypeSettled() || key != runtime->WellKnownName(WellKnown::Prototype))
            return;
        // Settled even for a function that gets no prototype, such as an arrow, so later requests
        // stop at the test above.
        MarkPrototypeSettled();
        // Made with the function, it comes right after length and name (those made with it: a
        // deletion of either makes it first) and before every key added since.
        const auto placePrototype = [this, length, name] {
            // The bound stops short of the last entry, which is the new prototype itself. From
            // length, name, a, prototype the scan ends at 2, giving length, name, prototype, a. If
            // length and name are not made yet the prototype goes to 0, and they are later put in
            // front of it.
            uint32_t position = 0;
            while (position + 1 < PropertyCount() &&
                   (PropertyAt(position).Key() == length || PropertyAt(position).Key() == name))
                ++position;
            MoveLastEntryTo(position);
        };
        Realm* realm = m_realm.As<Realm>();
        // The object is created under the realm recorded at construction, not the one that happens
        // to be current when the property is first touched.
        RealmScope scope(runtime, realm);
        if (m_node->isGenerator)
        {
            // A generator's prototype object gets no constructor property, unlike the one made for
            // constructors below.
            Object* parent = nullptr;
            if (realm != nullptr)
                parent = realm->Intrinsic(m_node->isAsync ? Realm::AsyncGeneratorPrototypeSlot
                                                          : Realm::GeneratorPrototypeSlot);
            CellRef prototype(Object::New(runtime, parent));
            SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(prototype.Get()), PropertyAttribute::Writable));
            placePrototype();
        }
        else if (IsConstructor())
        {
            Object* parent = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
            CellRef prototype(Object::New(runtime, parent));
            // This link back closes a cycle between the function and its prototype object.
            prototype.As<Object>()->SetOwnProperty(
                runtime->WellKnownName(WellKnown::Constructor),
                PropertyDescriptor::Data(Value::FromCell(this),
                                         PropertyAttribute::Writable | PropertyAttribute::Configurable));
            SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(prototype.Get()), PropertyAttribute::Writable));
            placePrototype();
        }
    }

    bool ScriptFunction::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        MaterializeLazyProperty(key);
        return Object::GetOwnProperty(key, out);
    }

    // The built-in property is made first, so the descriptor applies to it. Otherwise a later
    // materialization would write over what was defined here.
    bool ScriptFunction::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        MaterializeLazyProperty(key);
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool ScriptFunction::Delete(PrimitiveString* key)
    {
        // The prototype's place follows length and name while they stand where they were made.
        if (Runtime* runtime = GetRuntime())
            if (key == runtime->WellKnownName(WellKnown::Length) || key == runtime->WellKnownName(WellKnown::Name))
                MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Prototype));
        // Made and then removed, so that its flag is set. Without this, deleting an untouched name
        // would find nothing and the next lookup would create it.
        MaterializeLazyProperty(key);
        return Object::Delete(key);
    }

    void ScriptFunction::OwnPropertyKeys(StringArray& out)
    {
        if (Runtime* runtime = GetRuntime())
        {
            // Asking for length makes name as well, so these two requests cover all three keys.
            MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Length));
            MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Prototype));
        }
        Object::OwnPropertyKeys(out);
    }

    // Tells whether a key is still waiting to be materialized, so it must follow the same flags as
    // MaterializeLazyProperty. For prototype it is true until settled, even on a function that
    // will not get one.
    bool ScriptFunction::IsExoticKey(PrimitiveString* key)
    {
        Runtime* runtime = GetRuntime();
        if (runtime == nullptr)
            return false;
        if (key == runtime->WellKnownName(WellKnown::Length) || key == runtime->WellKnownName(WellKnown::Name))
            return !LengthAndNameMade();
        if (key == runtime->WellKnownName(WellKnown::Prototype))
            return !PrototypeSettled();
        return false;
    }

    void ScriptFunction::Call(Value& out, const Value& thisValue, const Value* arguments, uint64_t count)
    {
        Runtime* runtime = GetRuntime();
        ScriptRunner* runner = runtime->GetScriptRunner();
        if (runner == nullptr)
            ThrowNoScriptRunner(runtime);
        runner->CallFunction(out, this, thisValue, arguments, count);
    }

    void ScriptFunction::Construct(Value& out, const Value* arguments, uint64_t count, Object* newTarget)
    {
        Runtime* runtime = GetRuntime();
        // Tested before the runner, so a function that cannot be constructed reports that error
        // even when there is no interpreter.
        if (!IsConstructor())
            runtime->ThrowTypeError(core::StringView("The function is not a constructor"));
        ScriptRunner* runner = runtime->GetScriptRunner();
        if (runner == nullptr)
            ThrowNoScriptRunner(runtime);
        // Without an explicit new target the function itself serves as one.
        runner->ConstructFunction(out, this, arguments, count, newTarget != nullptr ? newTarget : this);
    }

    // Gives the exact slice of source for ordinary script functions. Functions from the builtins
    // script, and those without a usable range, get the text of the base class instead.
    void ScriptFunction::SourceText(core::String& out)
    {
        if (Script() != nullptr && Script()->isBuiltinsScript)
        {
            if (Runtime* runtime = GetRuntime())
            {
                MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Length));
                MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Prototype));
            }
            Object::SourceText(out);
            return;
        }
        // The range is half open: a start of 10 and an end of 25 yield 15 chars. An empty or
        // reversed range, or one that ends past the source, falls through to the base text.
        if (Script() != nullptr && m_node->sourceStart < m_node->sourceEnd &&
            m_node->sourceEnd <= Script()->Source().Length())
        {
            out.Clear();
            const char* text = Script()->Source().Data();
            out.AppendView(core::StringView(text + m_node->sourceStart, text + m_node->sourceEnd));
            return;
        }
        Object::SourceText(out);
    }
}
