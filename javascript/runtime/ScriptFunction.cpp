#include "javascript/runtime/ScriptFunction.h"

#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace javascript
{
    namespace
    {
        [[noreturn]] void ThrowNoScriptRunner(Runtime* runtime)
        {
            runtime->ThrowTypeError(core::StringView("Script code cannot run: the runtime has no interpreter"));
        }
    }

    CellRef ScriptFunction::New(Runtime* runtime, Object* prototype, CompiledScript* script, FunctionNode* node,
                                Environment* environment, const Value& capturedThis,
                                FunctionEnvironment* capturedFunctionEnvironment)
    {
        static_assert(sizeof(ScriptFunction) <= PoolSizeClass * Heap::SizeClassUnit,
                      "script functions live in pool class 7");
        return CellRef(runtime->GetHeap().NewSizedCell<ScriptFunction>(
            PoolSizeClass * Heap::SizeClassUnit, runtime, prototype, script, node, environment, capturedThis,
            capturedFunctionEnvironment));
    }

    Object* ScriptFunction::PrototypeFor(Runtime* runtime, const FunctionNode* node)
    {
        Realm* realm = runtime->CurrentRealm();
        if (realm == nullptr)
            return nullptr;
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
        : Object(runtime, prototype), m_script(script), m_node(node), m_environment(environment),
          m_realm(runtime->CurrentRealm()), m_capturedThis(capturedThis),
          m_capturedFunctionEnvironment(capturedFunctionEnvironment)
    {
        SetKind(ObjectKind::Function);
        SetFunctionClass(FunctionClass::Script);
        MarkExotic();
        SetInitialShape(runtime->GetRootShape(HasLazyPrototype() ? RootShape::FunctionWithPrototype
                                                                 : RootShape::Function));
    }

    ScriptFunction::~ScriptFunction()
    {
        m_initializerName.Reset();
        m_name.Reset();
        delete m_classElements;
        m_classElements = nullptr;
        m_homeObject.Reset();
        m_capturedFunctionEnvironment.Reset();
        m_capturedThis.Release();
        m_realm.Reset();
        m_environment.Reset();
        m_script.Reset();
    }

    void ScriptFunction::SetClassElements(ClassElements* elements) noexcept
    {
        ClassElements* old = m_classElements;
        m_classElements = elements;
        delete old;
    }

    Environment* ScriptFunction::GetEnvironment() const noexcept { return m_environment.As<Environment>(); }

    FunctionEnvironment* ScriptFunction::CapturedFunctionEnvironment() const noexcept
    {
        return m_capturedFunctionEnvironment.As<FunctionEnvironment>();
    }

    void ScriptFunction::Trace(Visitor& visitor)
    {
        Object::Trace(visitor);
        for (const CellRef* ref : {&m_environment, &m_realm, &m_capturedFunctionEnvironment, &m_homeObject})
            if (*ref)
                visitor.VisitCell(ref->Get());
        if (m_capturedThis.IsObject())
            visitor.VisitCell(m_capturedThis.AsCell());
        if (m_classElements != nullptr)
        {
            for (const PrivateElement& element : m_classElements->privateMethods)
                for (const Value* value : {&element.value, &element.getter, &element.setter})
                    if (value->IsObject())
                        visitor.VisitCell(value->AsCell());
            for (const ClassFieldDefinition& field : m_classElements->fields)
                if (field.initializer.IsObject())
                    visitor.VisitCell(field.initializer.AsCell());
        }
    }

    void ScriptFunction::Clear() noexcept
    {
        Object::Clear();
        m_environment.Reset();
        m_realm.Reset();
        m_capturedThis.Release();
        m_capturedFunctionEnvironment.Reset();
        m_homeObject.Reset();
        SetClassElements(nullptr);
    }

    bool ScriptFunction::HasLazyPrototype() const noexcept
    {
        return m_node->isGenerator || !(m_node->isArrow || m_node->isMethod || m_node->isAsync);
    }

    bool ScriptFunction::IsConstructor()
    {
        return !(m_node->isArrow || m_node->isMethod || m_node->isGenerator || m_node->isAsync);
    }

    bool ScriptFunction::IsClassConstructor() { return m_node->isClassConstructor; }

    Realm* ScriptFunction::GetRealm() { return m_realm.As<Realm>(); }

    void ScriptFunction::MaterializeLazyProperty(PrimitiveString* key)
    {
        Runtime* runtime = GetRuntime();
        if (runtime == nullptr)
            return;
        PrimitiveString* length = runtime->WellKnownName(WellKnown::Length);
        PrimitiveString* name = runtime->WellKnownName(WellKnown::Name);
        if (!m_lengthAndNameMade && (key == length || key == name))
        {
            m_lengthAndNameMade = 1;
            SetOwnProperty(length, PropertyDescriptor::Data(Value::Number(m_node->length),
                                                            PropertyAttribute::Configurable));
            PrimitiveString* text = m_name ? m_name.Get()
                                    : m_node->name ? m_node->name.Get()
                                                   : runtime->WellKnownName(WellKnown::Empty);
            SetOwnProperty(name, PropertyDescriptor::Data(Value::FromString(text), PropertyAttribute::Configurable));
            return;
        }
        if (m_prototypeSettled || key != runtime->WellKnownName(WellKnown::Prototype))
            return;
        m_prototypeSettled = 1;
        Realm* realm = m_realm.As<Realm>();
        RealmScope scope(runtime, realm);
        if (m_node->isGenerator)
        {
            Object* parent = nullptr;
            if (realm != nullptr)
                parent = realm->Intrinsic(m_node->isAsync ? Realm::AsyncGeneratorPrototypeSlot
                                                          : Realm::GeneratorPrototypeSlot);
            CellRef prototype(Object::New(runtime, parent));
            SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(prototype.Get()), PropertyAttribute::Writable));
        }
        else if (IsConstructor())
        {
            Object* parent = realm != nullptr ? realm->Fixed(FixedIntrinsic::ObjectPrototype) : nullptr;
            CellRef prototype(Object::New(runtime, parent));
            prototype.As<Object>()->SetOwnProperty(
                runtime->WellKnownName(WellKnown::Constructor),
                PropertyDescriptor::Data(Value::FromCell(this),
                                         PropertyAttribute::Writable | PropertyAttribute::Configurable));
            SetOwnProperty(key, PropertyDescriptor::Data(Value::FromCell(prototype.Get()), PropertyAttribute::Writable));
        }
    }

    bool ScriptFunction::GetOwnProperty(PrimitiveString* key, PropertyDescriptor& out)
    {
        MaterializeLazyProperty(key);
        return Object::GetOwnProperty(key, out);
    }

    bool ScriptFunction::DefineOwnProperty(PrimitiveString* key, const PropertyDescriptor& descriptor)
    {
        MaterializeLazyProperty(key);
        return Object::DefineOwnProperty(key, descriptor);
    }

    bool ScriptFunction::Delete(PrimitiveString* key)
    {
        MaterializeLazyProperty(key);
        return Object::Delete(key);
    }

    void ScriptFunction::OwnPropertyKeys(StringArray& out)
    {
        if (Runtime* runtime = GetRuntime())
        {
            MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Length));
            MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Prototype));
        }
        Object::OwnPropertyKeys(out);
    }

    bool ScriptFunction::IsExoticKey(PrimitiveString* key)
    {
        Runtime* runtime = GetRuntime();
        if (runtime == nullptr)
            return false;
        if (key == runtime->WellKnownName(WellKnown::Length) || key == runtime->WellKnownName(WellKnown::Name))
            return !m_lengthAndNameMade;
        if (key == runtime->WellKnownName(WellKnown::Prototype))
            return !m_prototypeSettled;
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
        if (!IsConstructor())
            runtime->ThrowTypeError(core::StringView("The function is not a constructor"));
        ScriptRunner* runner = runtime->GetScriptRunner();
        if (runner == nullptr)
            ThrowNoScriptRunner(runtime);
        runner->ConstructFunction(out, this, arguments, count, newTarget != nullptr ? newTarget : this);
    }

    void ScriptFunction::SourceText(core::String& out)
    {
        if (m_script && m_script->isBuiltinsScript)
        {
            if (Runtime* runtime = GetRuntime())
            {
                MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Length));
                MaterializeLazyProperty(runtime->WellKnownName(WellKnown::Prototype));
            }
            Object::SourceText(out);
            return;
        }
        if (m_script && m_node->sourceStart < m_node->sourceEnd && m_node->sourceEnd <= m_script->Source().Length())
        {
            out.Clear();
            const char* text = m_script->Source().Data();
            out.AppendView(core::StringView(text + m_node->sourceStart, text + m_node->sourceEnd));
            return;
        }
        Object::SourceText(out);
    }
}
