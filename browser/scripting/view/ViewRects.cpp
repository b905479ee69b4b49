// DOMRectReadOnly, DOMRect and DOMRectList: the rectangle objects the geometry queries hand out.
// One wrapper class serves both rectangle interfaces (the mutable flag tells them apart); lists are
// fixed when they are handed out.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/IndexedHostObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "core/Format.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting
{
    namespace view_rects
    {
        namespace
        {
            // Ids under which the prototypes are looked up, both at installation and when an
            // object is created. Construct and FromRect also compare their id with RectInterface
            // to decide mutability, so any other id passed to them yields a read-only rectangle.
            constexpr uint32_t RectReadOnlyInterface = 50;
            constexpr uint32_t RectInterface = 51;
            constexpr uint32_t RectListInterface = 52;
            // Writable is left out because an accessor property has no such attribute; whether it
            // can be assigned depends on it having a setter.
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            constexpr uint8_t Plain = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                      javascript::PropertyAttribute::Configurable;
            // The address of each tag, not its value, identifies the wrapper class, which is why
            // both can be 0. They must stay two separate variables, since the tag check is what
            // permits the cast to RectObject or RectListObject.
            const uint8_t RectClassTag = 0;
            const uint8_t RectListClassTag = 0;

            // Holds the origin and size exactly as given, so width and height may be negative,
            // infinite or NaN. The four edges are never stored; FieldOf derives them on each read,
            // which keeps them right after a setter changes a field.
            class RectObject final : public javascript::Object
            {
            public:
                RectObject(javascript::Runtime* runtime, javascript::Object* prototype, double rx, double ry, double rw,
                           double rh, bool isMutable)
                    : javascript::Object(runtime, prototype), x(rx), y(ry), width(rw), height(rh), mutableRect(isMutable)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&RectClassTag));
                }

                core::StringView ClassName() override { return mutableRect ? "DOMRect" : "DOMRectReadOnly"; }

                double x;
                double y;
                double width;
                double height;
                bool mutableRect;
            };

            // Holds its rectangles as script values in an array the collector does not know by
            // itself, so Trace has to report them.
            class RectListObject final : public IndexedHostObject
            {
            public:
                RectListObject(javascript::Runtime* runtime, javascript::Object* prototype)
                    : IndexedHostObject(runtime, prototype)
                {
                    // Marks the object as having keys that are not stored properties: IsExoticKey
                    // claims the index keys and IndexedValue answers them from items. Names such
                    // as "length" and "item" are not claimed and are found on the prototype.
                    MarkExotic();
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&RectListClassTag));
                }

                core::StringView ClassName() override { return "DOMRectList"; }
                bool IsExoticKey(javascript::PrimitiveString* key) override { return IsIndexKey(key); }
                uint64_t Length() override { return items.Count(); }
                // Relies on the index being below Length(); ItemMethod does its own comparison
                // because its index comes straight from script.
                javascript::Value IndexedValue(uint32_t index) override { return items[index]; }

                void Trace(javascript::Visitor& visitor) override
                {
                    // The base class reports its own references first. Without the loop below, a
                    // rectangle that only this list refers to could be collected while the list
                    // still hands it out.
                    IndexedHostObject::Trace(visitor);
                    for (const javascript::Value& item : items)
                        if (item.IsObject())
                            visitor.VisitCell(item.AsCell());
                }

                void Clear() noexcept override
                {
                    IndexedHostObject::Clear();
                    items.Clear();
                }

                // Filled by RectsToDOMRectList before script sees the list; no script member
                // defined here changes it afterwards.
                core::Array<javascript::Value> items;
            };

            javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // An edge with NaN carried through: a NaN operand gives a + b.
            double Edge(double a, double b, bool smaller) noexcept
            {
                // Comparisons with NaN are false, so without this test the selection below would
                // return b: Edge(NaN, 5, true) would give 5 instead of NaN.
                if (std::isnan(a) || std::isnan(b))
                    return a + b;
                return smaller ? (a < b ? a : b) : (a > b ? a : b);
            }

            // The numeric values matter: they index FieldNames and travel as the data pointer of
            // the accessors, hence the pointer-sized underlying type. The first four are the
            // stored, settable fields and must stay in front, because the loops that run to 4
            // depend on it.
            enum class Field : uintptr_t
            {
                X,
                Y,
                Width,
                Height,
                Top,
                Right,
                Bottom,
                Left,
            };

            double FieldOf(const RectObject& rect, Field field) noexcept
            {
                switch (field)
                {
                case Field::X: return rect.x;
                case Field::Y: return rect.y;
                case Field::Width: return rect.width;
                case Field::Height: return rect.height;
                // With a negative height the origin is the lower edge: y 10 and height -4 give the
                // candidates 10 and 6, so top is 6 and bottom 10. An infinite y with the opposite
                // infinite height sums to NaN, which Edge passes on.
                case Field::Top: return Edge(rect.y, rect.y + rect.height, true);
                case Field::Right: return Edge(rect.x, rect.x + rect.width, false);
                case Field::Bottom: return Edge(rect.y, rect.y + rect.height, false);
                case Field::Left: return Edge(rect.x, rect.x + rect.width, true);
                }
                // Reached only by a value outside the enumerators.
                return 0;
            }

            // Must keep the order of Field, since the same index selects the name here and the
            // value in FieldOf. FromRect reads the first four as its dictionary members.
            const char* const FieldNames[] = {"x", "y", "width", "height", "top", "right", "bottom", "left"};

            void FieldGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // One function serves all eight attributes; the data pointer given at definition
                // says which field to return.
                const RectObject* rect = ReceiverWithTag<RectObject>(*context, &RectClassTag);
                *out = javascript::Value::Number(FieldOf(*rect, static_cast<Field>(reinterpret_cast<uintptr_t>(context->data))));
            }

            void FieldSetter(javascript::Value* out, javascript::CallContext* context)
            {
                RectObject* rect = ReceiverWithTag<RectObject>(*context, &RectClassTag);
                // Both kinds of rectangle carry the same class tag, so the receiver check lets a
                // DOMRectReadOnly through when script borrows a DOMRect setter with call(). This
                // test refuses it, before the argument conversion can run any script.
                if (!rect->mutableRect)
                    context->runtime->ThrowTypeError("Illegal invocation");
                // The conversion can run script and throw, so it finishes before the field is
                // written; on an error the rectangle keeps its old value. NaN and infinities are
                // stored as they are.
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                switch (static_cast<Field>(reinterpret_cast<uintptr_t>(context->data)))
                {
                case Field::X: rect->x = value; break;
                case Field::Y: rect->y = value; break;
                case Field::Width: rect->width = value; break;
                case Field::Height: rect->height = value; break;
                // Not reached through the installed accessors, because only the first four fields
                // are given a setter.
                default: break;
                }
                *out = javascript::Value();
            }

            void ToJSONMethod(javascript::Value* out, javascript::CallContext* context)
            {
                const RectObject* rect = ReceiverWithTag<RectObject>(*context, &RectClassTag);
                javascript::Runtime* runtime = context->runtime;
                javascript::Object* result =
                    javascript::Object::New(runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
                // The definition order is the key order script sees: x, y, width, height, then the
                // edges. Defining own properties, rather than assigning them, keeps setters on
                // Object.prototype from being called.
                for (uintptr_t i = 0; i < 8; ++i)
                    result->DefineDataProperty(FieldNames[i], javascript::Value::Number(FieldOf(*rect, static_cast<Field>(i))),
                                               Plain);
                *out = javascript::Value::FromCell(result);
            }

            // A missing or undefined argument is 0; anything else goes through ToNumber.
            double ArgumentOrZero(const javascript::CallContext& context, uint64_t index)
            {
                const javascript::Value& value = *context.Argument(index);
                // Only undefined takes the default; null also becomes 0, but through ToNumber,
                // while a string such as "abc" becomes NaN.
                return value.IsUndefined() ? 0 : javascript::ToNumber(context.runtime, value);
            }

            void Construct(javascript::Value* out, javascript::CallContext* context, uint32_t id, const char* name)
            {
                javascript::Runtime* runtime = context->runtime;
                // A null newTarget means the constructor was called as a plain function.
                if (context->newTarget == nullptr)
                    runtime->ThrowTypeError(core::FormatToString("Failed to construct '{0}': Please use the 'new' operator.",
                                                                 name)
                                                .View());
                double values[4];
                // Arguments are converted from left to right before the rectangle is allocated, so
                // a conversion that throws leaves nothing behind. new DOMRect(1, "2") gives 1, 2,
                // 0, 0.
                for (uint64_t i = 0; i < 4; ++i)
                    values[i] = ArgumentOrZero(*context, i);
                // Takes the prototype from newTarget, so an instance of a script class extending
                // DOMRect gets that class's prototype; the interface's own prototype is the
                // fallback.
                const javascript::CellRef prototype =
                    runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, id));
                *out = javascript::Value::FromCell(NewDOMRect(runtime, prototype.As<javascript::Object>(), values[0],
                                                              values[1], values[2], values[3], id == RectInterface));
            }

            // Shared by both static fromRect methods. The receiver is not consulted, so calling it
            // through a script subclass still creates a plain rectangle with the interface's
            // prototype.
            void FromRect(javascript::Value* out, javascript::CallContext* context, uint32_t id)
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value& init = *context->Argument(0);
                // Undefined and null stand for an empty dictionary and give a rectangle of zeros;
                // other primitives are refused.
                if (!init.IsUndefined() && !init.IsNull() && !init.IsObject())
                    runtime->ThrowTypeError("Failed to execute 'fromRect': The provided value is not of type 'DOMRectInit'.");
                double values[4] = {0, 0, 0, 0};
                if (init.IsObject())
                {
                    javascript::Object* dictionary = static_cast<javascript::Object*>(init.AsCell());
                    for (uint64_t i = 0; i < 4; ++i)
                    {
                        javascript::Value member;
                        // An ordinary property read, so inherited members and getters count and
                        // another rectangle can serve as the dictionary. {x: 5, width: "20"} gives
                        // 5, 0, 20, 0; edges such as left are ignored.
                        dictionary->GetByName(member, FieldNames[i]);
                        values[i] = member.IsUndefined() ? 0 : javascript::ToNumber(runtime, member);
                    }
                }
                *out = javascript::Value::FromCell(NewDOMRect(runtime, CurrentPrototype(runtime, id), values[0], values[1],
                                                              values[2], values[3], id == RectInterface));
            }

            void ReadOnlyFromRect(javascript::Value* out, javascript::CallContext* context)
            {
                FromRect(out, context, RectReadOnlyInterface);
            }

            void MutableFromRect(javascript::Value* out, javascript::CallContext* context)
            {
                FromRect(out, context, RectInterface);
            }

            void LengthGetter(javascript::Value* out, javascript::CallContext* context)
            {
                RectListObject* list = ReceiverWithTag<RectListObject>(*context, &RectListClassTag);
                *out = javascript::Value::Number(static_cast<double>(list->items.Count()));
            }

            void ItemMethod(javascript::Value* out, javascript::CallContext* context)
            {
                RectListObject* list = ReceiverWithTag<RectListObject>(*context, &RectListClassTag);
                // Separates a missing argument from an undefined one: item() throws, while
                // item(undefined) converts to index 0.
                CheckArgumentCount(*context, 1, "item", "DOMRectList");
                // ToUint32 wraps modulo 2^32: item(-1) becomes 4294967295 and, being past the end,
                // answers null, while item(4294967296) becomes 0 and answers the first rectangle.
                const uint32_t index =
                    javascript::ToUint32(javascript::ToNumber(context->runtime, *context->Argument(0)));
                *out = index < list->items.Count() ? list->items[index] : javascript::Value::Null();
            }

            // Finds the interface object through its prototype, as the static methods belong on
            // the constructor. Null when the property holds no object, in which case
            // DefineRectMembers skips fromRect.
            javascript::Object* ConstructorOf(javascript::Object* prototype)
            {
                javascript::Value constructor;
                prototype->GetByName(constructor, "constructor");
                return constructor.IsObject() ? static_cast<javascript::Object*>(constructor.AsCell()) : nullptr;
            }
        }
    }

    void ConstructDOMRectReadOnly(javascript::Value* out, javascript::CallContext* context)
    {
        view_rects::Construct(out, context, view_rects::RectReadOnlyInterface, "DOMRectReadOnly");
    }

    void ConstructDOMRect(javascript::Value* out, javascript::CallContext* context)
    {
        view_rects::Construct(out, context, view_rects::RectInterface, "DOMRect");
    }

    javascript::Object* NewDOMRect(javascript::Runtime* runtime, javascript::Object* prototype, double x, double y,
                                   double width, double height, bool isMutable)
    {
        // The flag should agree with the prototype: a rectangle with DOMRect's prototype but
        // isMutable false would have setters that throw.
        return runtime->GetHeap().NewCell<view_rects::RectObject>(runtime, prototype, x, y, width, height, isMutable);
    }

    bool ReadDOMRect(const javascript::Value& value, double fields[4], bool& isMutable) noexcept
    {
        // Yields null for a foreign value where ReceiverWithTag would throw, which suits a
        // noexcept function. The stored doubles are read directly, so no script getter runs, and
        // on false the output parameters are left untouched.
        const view_rects::RectObject* rect = ObjectWithTag<view_rects::RectObject>(value, &view_rects::RectClassTag);
        if (rect == nullptr)
            return false;
        fields[0] = rect->x;
        fields[1] = rect->y;
        fields[2] = rect->width;
        fields[3] = rect->height;
        isMutable = rect->mutableRect;
        return true;
    }

    javascript::Object* NewDOMRectReadOnly(javascript::Runtime* runtime, javascript::Object* prototype,
                                           const layout::LayoutRect& rect)
    {
        // The layout floats widen to double without rounding, so script can see digits beyond
        // float precision: 0.1f reads as 0.10000000149011612.
        return NewDOMRect(runtime, prototype, rect.x, rect.y, rect.width, rect.height, false);
    }

    javascript::Value RectToDOMRect(javascript::Runtime* runtime, const layout::LayoutRect& rect)
    {
        return javascript::Value::FromCell(NewDOMRect(runtime, view_rects::CurrentPrototype(runtime, view_rects::RectInterface),
                                                      rect.x, rect.y, rect.width, rect.height, true));
    }

    javascript::Value RectsToDOMRectList(javascript::Runtime* runtime, const core::Array<layout::LayoutRect>& rects)
    {
        view_rects::RectListObject* list = runtime->GetHeap().NewCell<view_rects::RectListObject>(
            runtime, view_rects::CurrentPrototype(runtime, view_rects::RectListInterface));
        const javascript::Value result = javascript::Value::FromCell(list);
        // Each rectangle goes into the list as soon as it is made, so the list's Trace covers the
        // earlier ones while later ones are allocated. No rectangles give an empty list, not null.
        for (const layout::LayoutRect& rect : rects)
            list->items.PushBack(RectToDOMRect(runtime, rect));
        return result;
    }

    void view_bindings::DefineRectMembers(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace view_rects;
        javascript::Object* readOnly = InterfacePrototype(window, RectReadOnlyInterface);
        javascript::Object* mutableRect = InterfacePrototype(window, RectInterface);
        javascript::Object* list = InterfacePrototype(window, RectListInterface);
        // Checked before anything is defined, so the three interfaces get their members together
        // or not at all.
        if (readOnly == nullptr || mutableRect == nullptr || list == nullptr)
            return;
        // The read-only prototype gets all eight attributes without setters; the index becomes the
        // data pointer that FieldGetter turns back into a Field.
        for (uintptr_t i = 0; i < 8; ++i)
            runtime->DefineNativeAccessor(readOnly, FieldNames[i], &FieldGetter, nullptr, Accessor,
                                          reinterpret_cast<void*>(i));
        DefineMethod(runtime, readOnly, "toJSON", &ToJSONMethod, 0);
        if (javascript::Object* constructor = ConstructorOf(readOnly))
            DefineMethod(runtime, constructor, "fromRect", &ReadOnlyFromRect, 0);
        // These shadow the getter-only versions that DOMRect inherits. The getter is given again
        // because an own accessor without one would read as undefined; the edges and toJSON stay
        // inherited.
        for (uintptr_t i = 0; i < 4; ++i)
            runtime->DefineNativeAccessor(mutableRect, FieldNames[i], &FieldGetter, &FieldSetter, Accessor,
                                          reinterpret_cast<void*>(i));
        if (javascript::Object* constructor = ConstructorOf(mutableRect))
            DefineMethod(runtime, constructor, "fromRect", &MutableFromRect, 0);
        runtime->DefineNativeAccessor(list, "length", &LengthGetter, nullptr, Accessor, nullptr);
        DefineMethod(runtime, list, "item", &ItemMethod, 1);
        // Makes the list iterable with for...of, which yields its rectangles in index order.
        DefineArrayValuesIterator(runtime, list);
    }
}
