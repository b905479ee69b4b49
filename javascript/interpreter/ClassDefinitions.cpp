// Class definitions: the constructor, its prototype object, methods,
// accessors, fields and static blocks of one class body, and the fields a
// new instance receives.

#include "javascript/interpreter/Interpreter.h"

#include "core/Format.h"
#include "javascript/compiler/CompiledScript.h"
#include "javascript/compiler/SyntaxTree.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Environment.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/runtime/ScriptFunction.h"

namespace javascript
{
    namespace
    {
        // Turns a refused DefineOwnProperty into a TypeError. DefineClass and DefineField both end
        // here, so a definition that did not take effect is not passed over in silence.
        [[noreturn]] void ClassDefinitionCannotRedefine(Runtime* runtime, PrimitiveString* key)
        {
            core::String message;
            core::Format(message, "Cannot redefine property: {0}", key->ToUtf8());
            runtime->ThrowTypeError(message);
        }

        // A static field or block, run after every element is defined.
        struct ClassStaticElement
        {
            // Stays empty for a static block. For a private field it holds the resolved symbol,
            // not the text written in the source.
            StringRef key;
            // A closure made by MakeMethod with the constructor as home object. It stays undefined
            // for a field written without an initializer, which DefineField takes to mean the
            // value undefined.
            Value initializer;
            bool isBlock = false;
            bool isPrivate = false;
        };

        // Puts the frame's running environment back however the definition
        // ends.
        struct ClassScopeRestore
        {
            Interpreter::Frame* frame;
            CellRef saved;
            // DefineClass may push two scopes, the class scope and the one for private names. Both
            // are dropped in this single step, because the saved environment is the one from
            // before either.
            ~ClassScopeRestore() { frame->environment = static_cast<CellRef&&>(saved); }
        };
    }

    // The closure captures the frame's environment as it is at this moment, so methods see the
    // inner class name and the private names because DefineClass has installed those scopes
    // beforehand. The home object is the base for super: the prototype object for instance
    // elements, the constructor for static ones.
    Value Interpreter::MakeMethod(FunctionNode* node, Object* home, Frame* frame)
    {
        Value method;
        MakeClosure(method, node, frame);
        static_cast<ScriptFunction*>(method.AsCell())->SetHomeObject(home);
        return method;
    }

    // The order of the numbered steps can be observed by script: the heritage runs first, then
    // computed keys in source order, and static initializers after all elements are defined. out
    // is written at the very end, so a throw on the way leaves it as it was. nameKey may be null;
    // it matters for a constructor that has no name of its own.
    void Interpreter::DefineClass(Value& out, ClassNode* node, Frame* frame, const Value* nameKey)
    {
        Realm* realm = m_runtime->CurrentRealm();
        // Has to be built before the next assignment to frame->environment, since it copies the
        // caller's environment in order to put it back later.
        ClassScopeRestore restore{frame, frame->environment};
        // 1. The class scope, with the inner name in its dead zone.
        frame->environment = Environment::Create(m_runtime->GetHeap(), frame->environment.As<Environment>(), 1);
        Environment* classScope = frame->environment.As<Environment>();
        // Value::Empty() marks the name as not yet initialised, and the last argument makes it
        // constant, so the class body cannot assign to it. A class without a name gets no binding
        // and innerName stays null until step 9 tests it.
        Binding* innerName = node->name ? classScope->AddBinding(node->name.Get(), Value::Empty(), true) : nullptr;

        // 2. Heritage.
        Object* protoParent = realm->Fixed(FixedIntrinsic::ObjectPrototype);
        // These two parents hold for a class without heritage. With "extends null" just the
        // prototype's parent changes to null; the constructor still inherits from
        // Function.prototype.
        Object* constructorParent = realm->Fixed(FixedIntrinsic::FunctionPrototype);
        Value heritage;
        if (node->heritage != nullptr)
        {
            // Evaluated in the class scope, where the inner name is in its
            // dead zone.
            Evaluate(heritage, node->heritage, frame);
            // Evaluating the heritage can leave currentNode on an inner expression, so it is set
            // back to the class before any of the errors below is thrown.
            frame->currentNode = node;
            if (heritage.IsNull())
                protoParent = nullptr;
            else if (heritage.IsObject() && static_cast<Object*>(heritage.AsCell())->IsConstructor())
            {
                auto* parent = static_cast<Object*>(heritage.AsCell());
                Value prototype;
                // An ordinary property read, so a getter or a proxy trap may run and throw here.
                // The result needs its own check: a function whose prototype was set to 5 passes
                // the constructor test above but cannot supply a parent.
                parent->Get(prototype, m_runtime->WellKnownName(WellKnown::Prototype), heritage);
                if (prototype.IsObject())
                    protoParent = static_cast<Object*>(prototype.AsCell());
                else if (prototype.IsNull())
                    protoParent = nullptr;
                else
                {
                    core::String message;
                    core::Format(message, "Class extends value does not have valid prototype property {0}",
                                 DescribeValue(m_runtime, prototype));
                    m_runtime->ThrowTypeError(message);
                }
                // Inheriting from the parent constructor is what makes its static members
                // reachable through the new class.
                constructorParent = parent;
            }
            else
            {
                core::String message;
                core::Format(message, "Class extends value {0} is not a constructor or null",
                             DescribeValue(m_runtime, heritage));
                m_runtime->ThrowTypeError(message);
            }
        }

        // 3. The prototype object.
        const Value proto = Value::FromCell(Object::New(m_runtime, protoParent));
        auto* protoObject = static_cast<Object*>(proto.AsCell());

        // 4. A fresh symbol for each private name, so two evaluations of one
        // class body never share names.
        if (!node->privateNames.IsEmpty())
        {
            // Installed after the heritage has been evaluated, so the extends expression does not
            // see the private names of this class. The constructor, methods and initializers are
            // made later and capture this scope, with the class scope behind it.
            frame->environment = Environment::Create(m_runtime->GetHeap(), frame->environment.As<Environment>(),
                                                     static_cast<uint32_t>(node->privateNames.Count()));
            auto* privateScope = frame->environment.As<Environment>();
            for (const StringRef& text : node->privateNames)
            {
                // The binding maps the text in the source to its symbol. ResolvePrivateName looks
                // up by text, and private elements are then stored and compared by symbol.
                const StringRef symbol = PrimitiveString::NewSymbol(text->Data(), text->Length(), true);
                privateScope->AddBinding(text.Get(), Value::FromStringRef(symbol), true);
            }
        }

        // 5. to 7. The constructor.
        CellRef made = ScriptFunction::New(m_runtime, constructorParent, frame->script, node->constructor,
                                           frame->environment.As<Environment>());
        const Value constructor = Value::FromCell(made.Get());
        auto* function = made.As<ScriptFunction>();
        // With the prototype object as home, super.name in the constructor body is looked up from
        // the parent's prototype, just as in an instance method.
        function->SetHomeObject(protoObject);
        // A class with its own name keeps it; one without a name that is stored under the key B is
        // called B. Symbols share the PrimitiveString type, so AsString serves both kinds of key.
        // A null or other nameKey leaves the runtime name unset.
        if (!node->constructor->name && nameKey != nullptr && (nameKey->IsString() || nameKey->IsSymbol()))
            function->SetRuntimeName(MakeFunctionName(m_runtime, core::StringView(), nameKey->AsString()).Get());
        // length and name are made now rather than on demand, so that they come before prototype
        // and the static members in the constructor's creation order.
        function->MaterializeLazyProperty(m_runtime->WellKnownName(WellKnown::Length));
        function->MaterializeLazyProperty(m_runtime->WellKnownName(WellKnown::Name));
        function->MarkPrototypeSettled();
        // Attributes of 0 leave the property neither writable, enumerable nor configurable. A
        // static method whose computed key gives "prototype" is therefore refused further down and
        // ends in the redefinition error.
        function->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::Prototype), PropertyDescriptor::Data(proto, 0));
        // Left out of enumeration, so a for-in loop over an instance does not list constructor.
        protoObject->DefineOwnProperty(m_runtime->WellKnownName(WellKnown::Constructor),
                                       PropertyDescriptor::Data(constructor, PropertyAttribute::Writable |
                                                                                 PropertyAttribute::Configurable));

        // 8. Elements in source order.
        core::Ptr<ClassElements> instanceElements(new ClassElements());
        // The element loop just collects static fields and blocks here. They run at step 12, once
        // the constructor has its inner name, instance elements and private methods, so static
        // code may already create instances.
        core::Array<ClassStaticElement> statics;
        core::Array<PrivateElement> staticPrivateMethods;
        for (const ClassElement& element : node->elements)
        {
            // This object receives the public property and also serves as the home object of the
            // element's function.
            Object* target = element.isStatic ? static_cast<Object*>(function) : protoObject;
            if (element.kind == ClassElementKind::StaticBlock)
            {
                ClassStaticElement block;
                // A block becomes a method of the constructor, so that this and super work in it
                // as they do in a static method.
                block.initializer = MakeMethod(element.function, function, frame);
                block.isBlock = true;
                statics.PushBack(static_cast<ClassStaticElement&&>(block));
                continue;
            }
            // The key is the fixed name, the symbol bound in step 4, or the value of a computed
            // expression. Computed keys are evaluated here, once for each class definition: a
            // field written as [next()] = 1 calls next a single time, however many instances are
            // made later.
            StringRef keyHolder = element.name;
            if (element.isPrivate)
                keyHolder = ResolvePrivateName(element.name.Get(), frame);
            else if (!keyHolder)
            {
                Value raw;
                Evaluate(raw, element.computedKey, frame);
                // ToPropertyKey can run a toString method of the key and throw, so the current
                // node goes back to the class first.
                frame->currentNode = node;
                keyHolder = ToPropertyKey(m_runtime, raw);
            }
            PrimitiveString* key = keyHolder.Get();
            // Functions are named after a private element's text, never its symbol.
            PrimitiveString* nameKey = element.isPrivate ? element.name.Get() : key;
            if (element.kind == ClassElementKind::Field)
            {
                Value initializer;
                // Without an initializer there is no function to make. The field is still
                // recorded, and DefineField later defines it with the value undefined.
                if (element.function != nullptr)
                {
                    // Wrapping the initializer as a method lets it run afresh for each receiver,
                    // with this bound to that receiver and super based on the target.
                    initializer = MakeMethod(element.function, target, frame);
                    static_cast<ScriptFunction*>(initializer.AsCell())
                        ->SetInitializerName(MakeFunctionName(m_runtime, core::StringView(), nameKey).Get());
                }
                if (element.isStatic)
                {
                    ClassStaticElement field;
                    field.key = keyHolder;
                    field.isPrivate = element.isPrivate;
                    field.initializer = initializer;
                    statics.PushBack(static_cast<ClassStaticElement&&>(field));
                }
                else
                {
                    // The name is already a finished property key or symbol, so constructing an
                    // instance has no key left to evaluate.
                    ClassFieldDefinition field;
                    field.name = keyHolder;
                    field.isPrivate = element.isPrivate ? 1 : 0;
                    field.initializer = initializer;
                    instanceElements->fields.PushBack(static_cast<ClassFieldDefinition&&>(field));
                }
                continue;
            }
            const Value closure = MakeMethod(element.function, target, frame);
            // Accessor functions carry the prefix in their name, as in "get size", while a plain
            // method passes an empty prefix.
            const char* prefix = element.kind == ClassElementKind::Getter   ? "get"
                                 : element.kind == ClassElementKind::Setter ? "set"
                                                                           : "";
            static_cast<ScriptFunction*>(closure.AsCell())
                ->SetRuntimeName(MakeFunctionName(m_runtime, core::StringView(prefix), nameKey).Get());
            if (element.isPrivate)
            {
                // A getter and a setter of one name share one element.
                core::Array<PrivateElement>& list =
                    element.isStatic ? staticPrivateMethods : instanceElements->privateMethods;
                // For get #x followed by set #x, the first adds an AccessorPair and the second
                // finds it and fills in the setter. Comparing pointers is enough, since both
                // resolve to the one symbol made for #x in this evaluation.
                PrivateElement* entry = nullptr;
                for (PrivateElement& candidate : list)
                    if (candidate.key.Get() == key)
                        entry = &candidate;
                if (entry == nullptr)
                {
                    PrivateElement added;
                    added.key = keyHolder;
                    added.kind = element.kind == ClassElementKind::Method ? PrivateElement::Method
                                                                          : PrivateElement::AccessorPair;
                    list.PushBack(static_cast<PrivateElement&&>(added));
                    // The element was moved into the list, so the pointer must be taken from the
                    // list itself. It is used before the next PushBack, which could move the
                    // storage.
                    entry = &list[list.Count() - 1];
                }
                if (element.kind == ClassElementKind::Method)
                    entry->value = closure;
                else if (element.kind == ClassElementKind::Getter)
                    entry->getter = closure;
                else
                    entry->setter = closure;
                continue;
            }
            PropertyDescriptor descriptor;
            if (element.kind == ClassElementKind::Method)
                descriptor = PropertyDescriptor::Data(closure, PropertyAttribute::Writable |
                                                                   PropertyAttribute::Configurable);
            else
            {
                // Just the half at hand is marked as present. When get size is followed by set
                // size, the second definition leaves the getter from the first in place.
                if (element.kind == ClassElementKind::Getter)
                {
                    descriptor.getter = closure;
                    descriptor.hasGetter = true;
                }
                else
                {
                    descriptor.setter = closure;
                    descriptor.hasSetter = true;
                }
                descriptor.hasEnumerable = true;
                descriptor.hasConfigurable = true;
                descriptor.configurable = true;
            }
            // Repeating a method name succeeds, because the earlier property is configurable and
            // the later definition replaces it. The error is left for properties that cannot
            // change, such as the constructor's prototype.
            if (!target->DefineOwnProperty(key, descriptor))
                ClassDefinitionCannotRedefine(m_runtime, key);
        }

        // 9. The inner name leaves its dead zone before static code runs.
        if (innerName != nullptr)
            innerName->value = constructor;
        // 10.
        if (!instanceElements->fields.IsEmpty() || !instanceElements->privateMethods.IsEmpty())
            function->SetClassElements(instanceElements.Detach());
        // 11. Static private methods and accessors belong to the constructor
        // before any static code runs.
        for (const PrivateElement& element : staticPrivateMethods)
            function->AddPrivateElement(element);
        // 12. Static fields and blocks in source order.
        for (const ClassStaticElement& element : statics)
        {
            if (element.isBlock)
            {
                // The constructor is passed as this, and whatever the call returns is dropped.
                Call(m_runtime, element.initializer, constructor, nullptr, 0);
                continue;
            }
            // Static fields take the same path as instance fields, with the constructor as the
            // receiver.
            ClassFieldDefinition field;
            field.name = element.key;
            field.isPrivate = element.isPrivate ? 1 : 0;
            field.initializer = element.initializer;
            DefineField(constructor, field);
        }
        out = constructor;
    }

    // ConstructFunction calls this on the fresh object of a base class before the body runs, and
    // on the parent's result when a derived class has the default constructor. A throw part of the
    // way leaves the elements added so far on the object.
    void Interpreter::InitializeInstanceElements(const Value& object, ScriptFunction* constructor)
    {
        // Null when the class has neither instance fields nor private methods, because DefineClass
        // then does not call SetClassElements.
        const ClassElements* elements = constructor->GetClassElements();
        if (elements == nullptr)
            return;
        // Methods first, so field initializers can call them.
        if (!elements->privateMethods.IsEmpty() && object.IsObject())
        {
            auto* target = static_cast<Object*>(object.AsCell());
            // AddPrivateElement refuses a key the object already holds. That happens when a parent
            // constructor returns the same object for two constructions of the derived class.
            for (const PrivateElement& element : elements->privateMethods)
                if (!target->AddPrivateElement(element))
                    m_runtime->ThrowTypeError("Cannot initialize private methods of class twice on the same object");
        }
        // Source order matters, since an initializer can read the fields before it: with a = 1 and
        // b = this.a + 1, b becomes 2.
        for (const ClassFieldDefinition& field : elements->fields)
            DefineField(object, field);
    }

    // Defines the field on the receiver instead of assigning to it, so a setter of the same name
    // on the prototype is not called.
    void Interpreter::DefineField(const Value& receiver, const ClassFieldDefinition& field)
    {
        Value value;
        if (!field.initializer.IsUndefined())
            value = Call(m_runtime, field.initializer, receiver, nullptr, 0);
        // The initializer has run by now even for a receiver that is not an object; just the
        // definition is skipped.
        if (!receiver.IsObject())
            return;
        if (field.isPrivate)
        {
            PrivateElement element;
            element.key = field.name;
            element.kind = PrivateElement::Field;
            element.value = value;
            if (!static_cast<Object*>(receiver.AsCell())->AddPrivateElement(element))
            {
                core::String message;
                core::Format(message, "Cannot initialize {0} twice on the same object", field.name->ToUtf8());
                m_runtime->ThrowTypeError(message);
            }
            return;
        }
        // A receiver that takes no new properties refuses here, for example a frozen object
        // returned by a parent constructor, or one on which an earlier initializer called
        // Object.preventExtensions.
        if (!static_cast<Object*>(receiver.AsCell())
                 ->DefineOwnProperty(field.name.Get(), PropertyDescriptor::Data(value, PropertyAttribute::Writable |
                                                                                           PropertyAttribute::Enumerable |
                                                                                           PropertyAttribute::Configurable)))
            ClassDefinitionCannotRedefine(m_runtime, field.name.Get());
    }
}
