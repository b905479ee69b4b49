// The geometry interfaces: points, quads and matrices with their dictionaries, the matrix
// arithmetic, installation and the structured-clone record. Rectangles are the view bindings'
// (ViewRects.cpp); quads only make them.

#include "browser/scripting/view/GeometryBindings.h"

#include "browser/css/Transform.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/bindings/ReceiverChecks.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/view/ViewGeometry.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>
#include <cstring>

namespace browser::scripting
{
    namespace geometry_impl
    {
        namespace
        {
            // These ids pick the interface prototype through CurrentPrototype and
            // InterfacePrototype. The point, matrix and rectangle pairs also decide mutability:
            // the code compares an id with PointInterface or MatrixInterface and passes the result
            // as isMutable. The id handed to a constructor or static therefore settles both the
            // prototype and the writability of what it makes.
            constexpr uint32_t PointReadOnlyInterface = 221;
            constexpr uint32_t PointInterface = 222;
            constexpr uint32_t QuadInterface = 223;
            constexpr uint32_t MatrixReadOnlyInterface = 224;
            constexpr uint32_t MatrixInterface = 225;
            constexpr uint32_t RectReadOnlyInterface = 50;
            constexpr uint32_t RectInterface = 51;
            // Writable is left out because accessor properties have no such attribute; whether a
            // field can be assigned depends on whether a setter is passed along with it.
            constexpr uint8_t Accessor = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            constexpr uint8_t Plain = javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Enumerable |
                                      javascript::PropertyAttribute::Configurable;
            // Only the address of a tag matters. Each constructor below stores the address of its
            // own tag as the object's extension, and the receiver checks are given the same
            // address, so the three tags can hold equal values and still tell the classes apart.
            const uint8_t PointClassTag = 0;
            const uint8_t QuadClassTag = 0;
            const uint8_t MatrixClassTag = 0;

            // The defaults are those of a missing point: the origin with w 1. ReadPointInit, the
            // quad constructor and serialization of an absent corner all end in (0, 0, 0, 1) when
            // nothing is given.
            struct PointRecord
            {
                double x = 0;
                double y = 0;
                double z = 0;
                double w = 1;
            };

            // One class serves both DOMPoint and DOMPointReadOnly. The shared tag lets getters,
            // toJSON and matrixTransform accept either, while mutablePoint is what the setter
            // tests. The prototype comes from the caller and must agree with the flag, otherwise
            // an object would show setters that refuse it.
            class PointObject final : public javascript::Object
            {
            public:
                PointObject(javascript::Runtime* runtime, javascript::Object* prototype, const PointRecord& p, bool isMutable)
                    : javascript::Object(runtime, prototype), point(p), mutablePoint(isMutable)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&PointClassTag));
                }

                core::StringView ClassName() override { return mutablePoint ? "DOMPoint" : "DOMPointReadOnly"; }

                PointRecord point;
                bool mutablePoint;
            };

            // Holds four corner points as script values, not as numbers. The corners are real
            // DOMPoint objects that script can reach and change, so everything computed from a
            // quad reads them anew.
            class QuadObject final : public javascript::Object
            {
            public:
                QuadObject(javascript::Runtime* runtime, javascript::Object* prototype) : javascript::Object(runtime, prototype)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&QuadClassTag));
                }

                core::StringView ClassName() override { return "DOMQuad"; }

                void Trace(javascript::Visitor& visitor) override
                {
                    // The base class visits its own references first; the corners are held outside
                    // the property storage, so they must be reported here or the collector would
                    // not learn of them from this object.
                    javascript::Object::Trace(visitor);
                    for (const javascript::Value& corner : corners)
                        if (corner.IsObject())
                            visitor.VisitCell(corner.AsCell());
                }

                void Clear() noexcept override
                {
                    javascript::Object::Clear();
                    for (javascript::Value& corner : corners)
                    {
                        // The old value is moved into a local and the slot emptied before that
                        // local is destroyed at the end of the iteration. Whatever the destruction
                        // sets off then finds the corner already empty and not half released.
                        javascript::Value doomed(static_cast<javascript::Value&&>(corner));
                        corner = javascript::Value();
                    }
                }

                PointObject* Corner(uint32_t i) const noexcept
                {
                    // Gives null when the slot holds no point object, as after Clear. Callers have
                    // to handle that, and both of them count such a corner as a default point.
                    return ObjectWithTag<PointObject>(corners[i], &PointClassTag);
                }

                javascript::Value corners[4];
            };

            // The matrix counterpart of the point class: one tag for DOMMatrix and
            // DOMMatrixReadOnly, with mutableMatrix separating them. The record carries both the
            // sixteen elements and the is2D flag, and the two must be changed together.
            class MatrixObject final : public javascript::Object
            {
            public:
                MatrixObject(javascript::Runtime* runtime, javascript::Object* prototype, const MatrixRecord& r, bool isMutable)
                    : javascript::Object(runtime, prototype), record(r), mutableMatrix(isMutable)
                {
                    SetKind(javascript::ObjectKind::Host);
                    SetExtension(const_cast<uint8_t*>(&MatrixClassTag));
                }

                core::StringView ClassName() override { return mutableMatrix ? "DOMMatrix" : "DOMMatrixReadOnly"; }

                MatrixRecord record;
                bool mutableMatrix;
            };

            javascript::Object* CurrentPrototype(javascript::Runtime* runtime, uint32_t id) noexcept
            {
                return CurrentInterfacePrototype(runtime, id);
            }

            // Differs from the identity's element: NaN differs, -0 counts as 0.
            bool DiffersFrom(double value, double identity) noexcept { return !(value == identity); }

            // The ten elements outside the 2D ones, by index, with their identity values.
            constexpr uint32_t ThreeDIndexes[10] = {2, 3, 6, 7, 8, 9, 10, 11, 14, 15};

            // Scans only the elements that a 2D matrix keeps at identity values. Index 10 and 15
            // lie on the diagonal, so 1 is their neutral value, and 0 is for the rest. A NaN in
            // one of these places counts as a 3D value.
            bool Has3DValues(const Matrix3D& m) noexcept
            {
                for (uint32_t index : ThreeDIndexes)
                    if (DiffersFrom(m.m[index], index == 10 || index == 15 ? 1.0 : 0.0))
                        return true;
                return false;
            }

            javascript::Value MakePoint(javascript::Runtime* runtime, javascript::Object* prototype, const PointRecord& point,
                                        bool isMutable)
            {
                return javascript::Value::FromCell(
                    runtime->GetHeap().NewCell<PointObject>(runtime, prototype, point, isMutable));
            }

            javascript::Value MakeQuad(javascript::Runtime* runtime, javascript::Object* prototype, const PointRecord* points)
            {
                // The quad is created first and wrapped in a Value before the points are
                // allocated, so it is held during those four further allocations. Until the loop
                // ends some corners are still empty, which Trace allows for with its IsObject
                // test.
                QuadObject* quad = runtime->GetHeap().NewCell<QuadObject>(runtime, prototype);
                const javascript::Value result = javascript::Value::FromCell(quad);
                javascript::Object* pointPrototype = CurrentPrototype(runtime, PointInterface);
                // Corners are made mutable for every quad, whichever constructor or static it came
                // from, because a quad has no read-only form here.
                for (uint32_t i = 0; i < 4; ++i)
                    quad->corners[i] = MakePoint(runtime, pointPrototype, points[i], true);
                return result;
            }

            javascript::Value MakeMutableMatrix(javascript::Runtime* runtime, const MatrixRecord& record)
            {
                return MakeMatrix(runtime, CurrentPrototype(runtime, MatrixInterface), record, true);
            }

            // A missing or undefined argument takes the default; anything else goes through ToNumber.
            double NumberArgument(const javascript::CallContext& context, uint64_t index, double fallback)
            {
                // Callers ask for positions without checking how many arguments were passed. Only
                // undefined selects the fallback, so null goes through ToNumber and becomes 0:
                // scale(null) scales by 0 and not by 1. ToNumber can run script, which makes the
                // order of these calls observable.
                const javascript::Value& value = *context.Argument(index);
                return value.IsUndefined() ? fallback : javascript::ToNumber(context.runtime, value);
            }

            // A member of a dictionary: undefined (or a dictionary that is no object) is absent.
            double DictionaryNumber(javascript::Runtime* runtime, const javascript::Value& dictionary, const char* name,
                                    double fallback, bool* present)
            {
                // The flag is cleared before the early returns, so a caller's uninitialised bool
                // is set on every path that returns normally.
                if (present != nullptr)
                    *present = false;
                if (!dictionary.IsObject())
                    return fallback;
                javascript::Value member;
                static_cast<javascript::Object*>(dictionary.AsCell())->GetByName(member, name);
                if (member.IsUndefined())
                    return fallback;
                // Presence is recorded for anything but undefined. A member that is null is
                // present and converts to 0, so {w: null} gives w 0 where {} gives w 1.
                if (present != nullptr)
                    *present = true;
                return javascript::ToNumber(runtime, member);
            }

            // Marked noreturn because callers carry on as if the bad value were excluded:
            // MatrixFromTypedArray, for instance, dereferences its array pointer right after the
            // check that ends here.
            [[noreturn]] void ThrowNotOfType(javascript::Runtime* runtime, core::StringView type)
            {
                runtime->ThrowTypeError(core::FormatToString("The provided value is not of type '{0}'.", type).View());
            }

            PointRecord ReadPointInit(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // Null and undefined pass and yield the default point, while a primitive such as 5
                // or "a" throws. DictionaryNumber would quietly treat a primitive as an empty
                // dictionary, so the check has to come first.
                if (!value.IsNullish() && !value.IsObject())
                    ThrowNotOfType(runtime, "DOMPointInit");
                PointRecord point;
                // Members are read in alphabetical order, so w comes before x. Each read can
                // invoke a getter and a conversion in script, so a reordering would be visible to
                // the page.
                point.w = DictionaryNumber(runtime, value, "w", 1, nullptr);
                point.x = DictionaryNumber(runtime, value, "x", 0, nullptr);
                point.y = DictionaryNumber(runtime, value, "y", 0, nullptr);
                point.z = DictionaryNumber(runtime, value, "z", 0, nullptr);
                return point;
            }

            // Treats the point as a column vector against elements stored column by column, so
            // m[12] to m[14] are the translation and are weighted by w. With a translation of (10,
            // 20), the point (1, 2, 0, 1) becomes (11, 22, 0, 1), while the same point with w 0
            // stays at (1, 2). The result is not divided by w.
            PointRecord TransformPoint(const Matrix3D& matrix, const PointRecord& p) noexcept
            {
                const double* m = matrix.m;
                PointRecord out;
                out.x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * p.w;
                out.y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * p.w;
                out.z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * p.w;
                out.w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15] * p.w;
                return out;
            }

            javascript::Object* NewPlainObject(javascript::Runtime* runtime)
            {
                // The object takes its prototype from the current realm. The toJSON methods wrap
                // the raw pointer in a Value at once, before they define properties on it, so the
                // object is held while further allocations happen.
                return javascript::Object::New(runtime,
                                               runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
            }

            [[noreturn]] void ThrowUseNew(javascript::Runtime* runtime, core::StringView name)
            {
                runtime->ThrowTypeError(
                    core::FormatToString("Failed to construct '{0}': Please use the 'new' operator.", name).View());
            }

            // ---- points

            void ConstructPoint(javascript::Value* out, javascript::CallContext* context, uint32_t id, const char* name)
            {
                javascript::Runtime* runtime = context->runtime;
                // A null newTarget means the function was called without new. This is tested
                // before any argument is converted, so such a call fails without running script
                // from its arguments.
                if (context->newTarget == nullptr)
                    ThrowUseNew(runtime, name);
                PointRecord point;
                point.x = NumberArgument(*context, 0, 0);
                point.y = NumberArgument(*context, 1, 0);
                point.z = NumberArgument(*context, 2, 0);
                point.w = NumberArgument(*context, 3, 1);
                // The prototype is looked up after the arguments because reading it from newTarget
                // can run script too, and that order is observable. A subclass supplies its own
                // prototype; CurrentPrototype is the fallback. The reference keeps the prototype
                // held while the point is allocated.
                const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, id));
                *out = MakePoint(runtime, prototype.As<javascript::Object>(), point, id == PointInterface);
            }

            // The position of a name is the field number: DefineGeometryBindings stores it as the
            // accessor's data word and PointField turns it back into a member. The names and the
            // switch below must keep the same order.
            const char* const PointFieldNames[] = {"x", "y", "z", "w"};

            double& PointField(PointRecord& point, uintptr_t field) noexcept
            {
                switch (field)
                {
                case 0: return point.x;
                case 1: return point.y;
                case 2: return point.z;
                default: return point.w;
                }
            }

            void PointGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The field number arrives in context->data, so one native function serves all
                // four coordinates. The tag check lets through both the mutable and the read-only
                // kind.
                PointObject* point = ReceiverWithTag<PointObject>(*context, &PointClassTag);
                *out = javascript::Value::Number(PointField(point->point, reinterpret_cast<uintptr_t>(context->data)));
            }

            void PointSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The value converts before the receiver is looked at.
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                PointObject* point = ObjectWithTag<PointObject>(*context->thisValue, &PointClassTag);
                // The tag matches read-only points as well, so the flag needs its own test. Taking
                // the x setter from DOMPoint.prototype and calling it on a DOMPointReadOnly throws
                // here and leaves that object unchanged.
                if (point == nullptr || !point->mutablePoint)
                    context->runtime->ThrowTypeError("Illegal invocation");
                PointField(point->point, reinterpret_cast<uintptr_t>(context->data)) = value;
                *out = javascript::Value();
            }

            void PointMatrixTransform(javascript::Value* out, javascript::CallContext* context)
            {
                PointObject* point = ReceiverWithTag<PointObject>(*context, &PointClassTag);
                // Copied before the matrix argument is read, because reading it can run getters
                // that change this very point. The result is computed from the coordinates as they
                // were when the call began.
                const PointRecord source = point->point;
                // A missing argument reads as the identity, so the call then returns a copy of the
                // point. The result is a mutable DOMPoint even when the receiver is read-only.
                const MatrixRecord matrix = ReadMatrixInit(*context, *context->Argument(0), false);
                *out = MakePoint(context->runtime, CurrentPrototype(context->runtime, PointInterface),
                                 TransformPoint(matrix.matrix, source), true);
            }

            javascript::Value PointToJSON(javascript::Runtime* runtime, const PointRecord& point)
            {
                javascript::Object* result = NewPlainObject(runtime);
                const javascript::Value value = javascript::Value::FromCell(result);
                // PointField takes a reference to a non-const record, so the constant parameter is
                // copied to be able to reuse it.
                PointRecord copy = point;
                for (uintptr_t i = 0; i < 4; ++i)
                    result->DefineDataProperty(PointFieldNames[i], javascript::Value::Number(PointField(copy, i)), Plain);
                return value;
            }

            void PointToJSONMethod(javascript::Value* out, javascript::CallContext* context)
            {
                PointObject* point = ReceiverWithTag<PointObject>(*context, &PointClassTag);
                *out = PointToJSON(context->runtime, point->point);
            }

            void PointFromPoint(javascript::Value* out, javascript::CallContext* context)
            {
                // The same function is installed on both point constructors; the data word says
                // which one. Called with id 222 it makes a DOMPoint with setters that work, with
                // 221 a read-only one.
                const uint32_t id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context->data));
                const PointRecord point = ReadPointInit(context->runtime, *context->Argument(0));
                *out = MakePoint(context->runtime, CurrentPrototype(context->runtime, id), point, id == PointInterface);
            }

            // ---- quads

            QuadObject* ReceiverQuad(const javascript::CallContext& context)
            {
                return ReceiverWithTag<QuadObject>(context, &QuadClassTag);
            }

            void QuadCornerGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Hands out the stored object itself, so quad.p1 is the same point on each read,
                // and assigning quad.p1.x changes the quad and its next getBounds result.
                QuadObject* quad = ReceiverQuad(*context);
                *out = quad->corners[reinterpret_cast<uintptr_t>(context->data)];
            }

            // NaN as soon as either is NaN.
            double Extreme(double a, double b, bool smaller) noexcept
            {
                // Every ordered comparison with NaN is false, so without this test the choice
                // below would drop a NaN in b and keep a. The sum of the two is NaN when either
                // is.
                if (std::isnan(a) || std::isnan(b))
                    return a + b;
                return smaller ? (b < a ? b : a) : (b > a ? b : a);
            }

            void QuadGetBounds(javascript::Value* out, javascript::CallContext* context)
            {
                QuadObject* quad = ReceiverQuad(*context);
                double left = 0, right = 0, top = 0, bottom = 0;
                for (uint32_t i = 0; i < 4; ++i)
                {
                    // Corners are read at the time of the call, so changes made through p1 to p4
                    // count. Only x and y take part; z and w are ignored.
                    const PointObject* corner = quad->Corner(i);
                    const double x = corner != nullptr ? corner->point.x : 0;
                    const double y = corner != nullptr ? corner->point.y : 0;
                    // The first corner seeds all four limits. Starting from 0 would pull the box
                    // to the origin: corners with x of 10, 30, 30 and 10 must give left 10 and
                    // width 20, not left 0 and width 30. One NaN x makes left, right and so the
                    // width NaN.
                    left = i == 0 ? x : Extreme(left, x, true);
                    right = i == 0 ? x : Extreme(right, x, false);
                    top = i == 0 ? y : Extreme(top, y, true);
                    bottom = i == 0 ? y : Extreme(bottom, y, false);
                }
                javascript::Runtime* runtime = context->runtime;
                *out = javascript::Value::FromCell(NewDOMRect(runtime, CurrentPrototype(runtime, RectInterface), left, top,
                                                              right - left, bottom - top, true));
            }

            void QuadToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                QuadObject* quad = ReceiverQuad(*context);
                // The result refers to the quad's own corner objects and does not copy their
                // numbers. JSON.stringify then calls toJSON on each of them, while script that
                // calls this method directly gets points still tied to the quad.
                javascript::Object* result = NewPlainObject(context->runtime);
                const javascript::Value value = javascript::Value::FromCell(result);
                static const char* const names[] = {"p1", "p2", "p3", "p4"};
                for (uint32_t i = 0; i < 4; ++i)
                    result->DefineDataProperty(names[i], quad->corners[i], Plain);
                *out = value;
            }

            void QuadFromRect(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value& init = *context->Argument(0);
                if (!init.IsNullish() && !init.IsObject())
                    ThrowNotOfType(runtime, "DOMRectInit");
                // Read in alphabetical order, as with points, since each read can run script.
                // Missing members count as 0, so an empty or absent dictionary gives four corners
                // at the origin.
                const double height = DictionaryNumber(runtime, init, "height", 0, nullptr);
                const double width = DictionaryNumber(runtime, init, "width", 0, nullptr);
                const double x = DictionaryNumber(runtime, init, "x", 0, nullptr);
                const double y = DictionaryNumber(runtime, init, "y", 0, nullptr);
                // Corners go round from (x, y): with x 10, y 20, width 30 and height 40 they are
                // (10, 20), (40, 20), (40, 60) and (10, 60). Negative sizes are kept as they are,
                // which puts the second corner to the left of the first; getBounds still sorts out
                // the limits.
                const PointRecord points[4] = {{x, y, 0, 1}, {x + width, y, 0, 1}, {x + width, y + height, 0, 1},
                                               {x, y + height, 0, 1}};
                *out = MakeQuad(runtime, CurrentPrototype(runtime, QuadInterface), points);
            }

            void QuadFromQuad(javascript::Value* out, javascript::CallContext* context)
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::Value& init = *context->Argument(0);
                if (!init.IsNullish() && !init.IsObject())
                    ThrowNotOfType(runtime, "DOMQuadInit");
                static const char* const names[] = {"p1", "p2", "p3", "p4"};
                PointRecord points[4];
                for (uint32_t i = 0; i < 4; ++i)
                {
                    // Stays undefined when the dictionary or the member is missing, and
                    // ReadPointInit turns that into the default point. A fresh value is used for
                    // each corner, so a missing p3 cannot pick up p2.
                    javascript::Value member;
                    if (init.IsObject())
                        static_cast<javascript::Object*>(init.AsCell())->GetByName(member, names[i]);
                    // Each corner is converted completely before the next one is fetched, so
                    // getters run in the order p1, its coordinates, then p2. The numbers are
                    // copied; the new quad shares no point with the one it is read from.
                    points[i] = ReadPointInit(runtime, member);
                }
                *out = MakeQuad(runtime, CurrentPrototype(runtime, QuadInterface), points);
            }

            // ---- matrices

            MatrixRecord MatrixFromSequence(javascript::Runtime* runtime, const double* values, uint64_t count)
            {
                MatrixRecord record;
                // Six values are the affine a to f, and is2D keeps the default of a new record.
                // They are not the first six stored elements; FromAffine spreads them to their
                // places in the 4 by 4 matrix.
                if (count == 6)
                {
                    record.matrix = Matrix3D::FromAffine(values[0], values[1], values[2], values[3], values[4], values[5]);
                    return record;
                }
                if (count == 16)
                {
                    for (uint32_t i = 0; i < 16; ++i)
                        record.matrix.m[i] = values[i];
                    // Sixteen values make a 3D matrix whatever they are, so even a sixteen-element
                    // identity reports is2D as false.
                    record.is2D = false;
                    return record;
                }
                // Reached for all other counts, including 0. The values pointer is not read on
                // this path, which lets MatrixFromTypedArray pass null together with a length it
                // only wants reported.
                runtime->ThrowTypeError(core::FormatToString("The sequence must contain 6 elements for a 2D matrix or 16 "
                                                             "elements for a 3D matrix, but {0} were given.",
                                                             count)
                                            .View());
            }

            MatrixRecord MatrixFromTransformList(javascript::Runtime* runtime, core::StringView text)
            {
                MatrixRecord record;
                Matrix3D parsed;
                bool is2D = true;
                // The parser fills both the matrix and the flag, so the list itself decides
                // whether the result is 2D. On failure the exception leaves before a record is
                // returned, and callers keep their old state.
                if (!css::ParseTransformString(text, parsed, is2D))
                    ThrowDOMException(runtime, "SyntaxError",
                                      core::FormatToString("Failed to parse '{0}' as a transform list.", text).View());
                record.matrix = parsed;
                record.is2D = is2D;
                return record;
            }

            core::String ValueText(javascript::Runtime* runtime, const javascript::Value& value)
            {
                // Converting an object can call its toString in script, and that may throw. The
                // callers take View() of the returned temporary inside the same full expression,
                // which keeps the string alive for the parse; storing that view for later would
                // leave it dangling.
                return javascript::ToString(runtime, value)->ToUtf8();
            }

            MatrixObject* ReceiverMatrixObject(const javascript::CallContext& context)
            {
                return ReceiverWithTag<MatrixObject>(context, &MatrixClassTag);
            }

            // The check for everything that changes a matrix in place. The tag alone would also
            // admit DOMMatrixReadOnly, so calling multiplySelf from DOMMatrix.prototype on a
            // read-only matrix has to fail on the flag.
            MatrixObject* MutableReceiverMatrix(const javascript::CallContext& context)
            {
                MatrixObject* matrix = ObjectWithTag<MatrixObject>(*context.thisValue, &MatrixClassTag);
                if (matrix == nullptr || !matrix->mutableMatrix)
                    context.runtime->ThrowTypeError("Illegal invocation");
                return matrix;
            }

            void ConstructMatrix(javascript::Value* out, javascript::CallContext* context, uint32_t id, const char* name)
            {
                javascript::Runtime* runtime = context->runtime;
                if (context->newTarget == nullptr)
                    ThrowUseNew(runtime, name);
                MatrixRecord record;
                const javascript::Value& init = *context->Argument(0);
                // Only undefined, or no argument, leaves the default record. Null is not skipped:
                // it is no object, so it is converted to the text "null" and parsed as a transform
                // list.
                if (!init.IsUndefined())
                {
                    javascript::Value method;
                    // Whether an object counts as a sequence depends on its having an iterator. An
                    // object without one is converted to a string, so a DOMMatrix passed in goes
                    // through its own toString, giving text like "matrix(1, 0, 0, 1, 0, 0)" that
                    // is then parsed.
                    if (init.IsObject())
                        method = javascript::GetMethod(runtime, init,
                                                       runtime->WellKnownName(javascript::WellKnown::SymbolIterator));
                    if (init.IsObject() && !method.IsUndefined())
                    {
                        javascript::ValueArray items;
                        // The iterable is read to its end before a single item is converted.
                        // Script in an item's valueOf therefore cannot run between two steps of
                        // the iterator, and a sequence of the wrong length is refused only after
                        // all conversions.
                        javascript::IterableToList(runtime, init, items);
                        core::Array<double> numbers;
                        for (const javascript::Value& item : items)
                            numbers.PushBack(javascript::ToNumber(runtime, item));
                        record = MatrixFromSequence(runtime, numbers.Data(), numbers.Count());
                    }
                    else
                        record = MatrixFromTransformList(runtime, ValueText(runtime, init).View());
                }
                // Looked up last, after the argument has been converted, because both steps can
                // run script. If the argument throws, the prototype of newTarget is not read at
                // all.
                const javascript::CellRef prototype = runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, id));
                *out = MakeMatrix(runtime, prototype.As<javascript::Object>(), record, id == MatrixInterface);
            }

            void ElementGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The data word is an index into the stored elements, so a and m11 both arrive as
                // 0 and read the same number.
                MatrixObject* matrix = ReceiverMatrixObject(*context);
                *out = javascript::Value::Number(matrix->record.matrix.m[reinterpret_cast<uintptr_t>(context->data)]);
            }

            void ElementSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The receiver is checked before the value is converted, the reverse of
                // PointSetter. A wrong receiver throws without running the value's valueOf.
                MatrixObject* matrix = MutableReceiverMatrix(*context);
                const double value = javascript::ToNumber(context->runtime, *context->Argument(0));
                const uintptr_t index = reinterpret_cast<uintptr_t>(context->data);
                matrix->record.matrix.m[index] = value;
                // The flag changes only when an element outside the 2D ones gets a value that is
                // not neutral. Setting m33 to 1 keeps is2D, and setting it to 2 clears it. Writing
                // 1 again does not bring the flag back, since it is only ever cleared here.
                for (uint32_t threeD : ThreeDIndexes)
                    if (threeD == index && DiffersFrom(value, index == 10 || index == 15 ? 1.0 : 0.0))
                        matrix->record.is2D = false;
                *out = javascript::Value();
            }

            void Is2DGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(ReceiverMatrixObject(*context)->record.is2D);
            }

            // Compares the elements and leaves the flag out, so a matrix built from the sixteen
            // identity values is the identity and still not 2D.
            void IsIdentityGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Boolean(ReceiverMatrixObject(*context)->record.matrix == Matrix3D::Identity());
            }

            void MatrixToString(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixObject* matrix = ReceiverMatrixObject(*context);
                javascript::Runtime* runtime = context->runtime;
                const MatrixRecord& record = matrix->record;
                // Looks at all sixteen elements before any text is built, because NaN and the
                // infinities have no form in the transform syntax. The matrix that a failed
                // inversion leaves, all NaN, throws here.
                for (double element : record.matrix.m)
                    if (!std::isfinite(element))
                        ThrowDOMException(runtime, "InvalidStateError",
                                          "Cannot serialize a matrix with an element that is not finite.");
                // Storage positions of a to f, in the order matrix() lists them. The 2D identity
                // prints as "matrix(1, 0, 0, 1, 0, 0)"; for matrix3d() the loop walks the stored
                // order directly.
                static const uint32_t affine[] = {0, 1, 4, 5, 12, 13};
                core::String text(record.is2D ? "matrix(" : "matrix3d(");
                const uint32_t count = record.is2D ? 6 : 16;
                for (uint32_t i = 0; i < count; ++i)
                {
                    if (i > 0)
                        text.Append(", ");
                    const double element = record.matrix.m[record.is2D ? affine[i] : i];
                    text.Append(javascript::NumberToString(runtime, element)->ToUtf8());
                }
                text.Append(")");
                *out = StringValue(runtime, text.View());
            }

            // Runs parallel to ElementIndexes: the six short names come first, then the sixteen
            // long ones. The loops in MatrixToJSON and DefineGeometryBindings count 22 entries by
            // a literal, so a change to one table has to reach the other table and both loops.
            const char* const ElementNames[] = {"a", "b", "c", "d", "e", "f", "m11", "m12", "m13", "m14", "m21",
                                                "m22", "m23", "m24", "m31", "m32", "m33", "m34", "m41", "m42", "m43", "m44"};
            // The short names are second names for elements that also have a long one: e maps to
            // 12, the same slot as m41, so writing either is seen through both.
            const uintptr_t ElementIndexes[] = {0, 1, 4, 5, 12, 13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

            void MatrixToJSON(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixObject* matrix = ReceiverMatrixObject(*context);
                javascript::Object* result = NewPlainObject(context->runtime);
                const javascript::Value value = javascript::Value::FromCell(result);
                // Elements that are not finite are stored as they are and do not throw, unlike in
                // toString. The property order follows the name table, with the two flags at the
                // end.
                for (uint32_t i = 0; i < 22; ++i)
                    result->DefineDataProperty(ElementNames[i],
                                               javascript::Value::Number(matrix->record.matrix.m[ElementIndexes[i]]), Plain);
                result->DefineDataProperty("is2D", javascript::Value::Boolean(matrix->record.is2D), Plain);
                result->DefineDataProperty("isIdentity",
                                           javascript::Value::Boolean(matrix->record.matrix == Matrix3D::Identity()), Plain);
                *out = value;
            }

            void MatrixToTypedArray(javascript::Value* out, javascript::CallContext* context, javascript::TypedArrayKind kind)
            {
                MatrixObject* matrix = ReceiverMatrixObject(*context);
                javascript::Runtime* runtime = context->runtime;
                const uint32_t size = javascript::ElementSize(kind);
                core::Array<uint8_t> bytes;
                // Sixteen elements of the chosen width: 64 bytes for Float32, 128 for Float64. The
                // elements go in as stored, column by column, and with Float32 each is rounded to
                // the nearest single-precision number.
                bytes.Resize(16 * size);
                for (uint32_t i = 0; i < 16; ++i)
                    javascript::NumericToRawBytes(bytes.Data() + i * size, kind,
                                                  javascript::Value::Number(matrix->record.matrix.m[i]), true);
                javascript::Realm* realm = runtime->CurrentRealm();
                // The bytes are moved into the buffer object, so the local array must not be used
                // after this. The reference holds the buffer while the typed array is allocated
                // next.
                javascript::CellRef buffer(runtime->GetHeap().NewCell<javascript::ArrayBufferObject>(
                    runtime, realm->Intrinsic(javascript::BinarySlot::ArrayBufferPrototype),
                    static_cast<core::Array<uint8_t>&&>(bytes), false, 0));
                // The prototypes of the typed arrays lie in consecutive slots in the order of
                // TypedArrayKind, so adding the kind to the first slot finds the right one.
                javascript::CellRef array(runtime->GetHeap().NewCell<javascript::TypedArrayObject>(
                    runtime, realm->Intrinsic(javascript::BinarySlot::FirstTypedArrayPrototype + static_cast<uint32_t>(kind)),
                    kind));
                // The view starts at offset 0 and its length is given in elements, not bytes: 16
                // covers the whole buffer for either kind.
                array.As<javascript::TypedArrayObject>()->SetBuffer(buffer.As<javascript::ArrayBufferObject>(), 0, 16, false);
                *out = javascript::Value(static_cast<javascript::CellRef&&>(array));
            }

            void MatrixToFloat32Array(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixToTypedArray(out, context, javascript::TypedArrayKind::Float32);
            }

            void MatrixToFloat64Array(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixToTypedArray(out, context, javascript::TypedArrayKind::Float64);
            }

            // The statics carry the interface id they make as their data word.
            uint32_t StaticInterface(const javascript::CallContext& context) noexcept
            {
                return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context.data));
            }

            void MatrixFromMatrix(javascript::Value* out, javascript::CallContext* context)
            {
                const uint32_t id = StaticInterface(*context);
                // The argument is read as a plain dictionary, so any object with the right members
                // works, and a DOMMatrix is copied through its getters. With no argument the
                // result is the identity.
                const MatrixRecord record = ReadMatrixInit(*context, *context->Argument(0), false);
                *out = MakeMatrix(context->runtime, CurrentPrototype(context->runtime, id), record, id == MatrixInterface);
            }

            void MatrixFromTypedArray(javascript::Value* out, javascript::CallContext* context, javascript::TypedArrayKind kind)
            {
                javascript::Runtime* runtime = context->runtime;
                const uint32_t id = StaticInterface(*context);
                const javascript::Value& argument = *context->Argument(0);
                javascript::TypedArrayObject* array = nullptr;
                // The cell kind is tested before the cast to Object, and the object kind before
                // the cast to TypedArrayObject; each cast is valid only after the test before it.
                if (argument.IsObject() && argument.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                    static_cast<javascript::Object*>(argument.AsCell())->Kind() == javascript::ObjectKind::TypedArray)
                    array = static_cast<javascript::TypedArrayObject*>(argument.AsCell());
                // The kind must match exactly: fromFloat32Array refuses a Float64Array and does
                // not convert it.
                if (array == nullptr || array->kind != kind)
                    ThrowNotOfType(runtime, javascript::TypedArrayName(kind));
                if (array->Buffer() != nullptr && array->Buffer()->IsShared())
                    runtime->ThrowTypeError("The provided ArrayBufferView value must not be shared.");
                const uint64_t length = javascript::TypedArrayObject::GetLength(array);
                core::Array<double> numbers;
                // The cap keeps a huge array from being copied only to be refused. An array of
                // 1000000 elements has 17 read, and the check after the loop then reports 1000000.
                // The two accepted lengths lie below the cap and are read in full.
                for (uint64_t i = 0; i < length && i < 17; ++i)
                {
                    javascript::Value element;
                    array->GetIndex(element, static_cast<uint32_t>(i));
                    numbers.PushBack(javascript::ToNumber(runtime, element));
                }
                // Only 6 and 16 are accepted; the count names the whole length.
                if (length != 6 && length != 16)
                    MatrixFromSequence(runtime, nullptr, length);
                // By now the length is 6 or 16 and every element has been read, so the count of
                // numbers equals the length of the array.
                const MatrixRecord record = MatrixFromSequence(runtime, numbers.Data(), numbers.Count());
                *out = MakeMatrix(runtime, CurrentPrototype(runtime, id), record, id == MatrixInterface);
            }

            void MatrixFromFloat32Array(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixFromTypedArray(out, context, javascript::TypedArrayKind::Float32);
            }

            void MatrixFromFloat64Array(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixFromTypedArray(out, context, javascript::TypedArrayKind::Float64);
            }

            void SetMatrixValue(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixObject* matrix = MutableReceiverMatrix(*context);
                CheckArgumentCount(*context, 1, "setMatrixValue", "DOMMatrix");
                javascript::Runtime* runtime = context->runtime;
                const MatrixRecord record = MatrixFromTransformList(runtime, ValueText(runtime, *context->Argument(0)).View());
                // Assigned only after the text has parsed. A syntax error or a toString that
                // throws leaves the matrix with its former elements and flag.
                matrix->record = record;
                *out = *context->thisValue;
            }

            // ---- arithmetic methods

            enum class Operation : uintptr_t
            {
                // The enumerators travel as data words: the binding loops cast them to pointers,
                // and ReadOnlyOperation and SelfOperation cast them back. ApplyOperation must
                // therefore have a case for each one that a table below names.
                Translate,
                Scale,
                ScaleNonUniform,
                Scale3d,
                Rotate,
                RotateFromVector,
                RotateAxisAngle,
                SkewX,
                SkewY,
                Multiply,
                PreMultiply,
                FlipX,
                FlipY,
                Invert,
            };

            // Written as a negated equality so that NaN counts as not zero and clears is2D, while
            // -0 counts as zero. NotOne treats NaN the same way.
            bool NotZero(double value) noexcept { return !(value == 0); }
            bool NotOne(double value) noexcept { return !(value == 1); }

            // Converts the operation's arguments in its order and applies it to the record.
            void ApplyOperation(const javascript::CallContext& context, Operation operation, MatrixRecord& record)
            {
                auto argument = [&](uint64_t index, double fallback) { return NumberArgument(context, index, fallback); };
                switch (operation)
                {
                case Operation::Translate:
                {
                    // The arguments are converted from last to first. Since a conversion can call
                    // valueOf in script, this order is visible and belongs to the behaviour, as do
                    // the differing orders in the cases below.
                    const double tz = argument(2, 0);
                    const double ty = argument(1, 0);
                    const double tx = argument(0, 0);
                    record.Translate(tx, ty, tz);
                    return;
                }
                case Operation::Scale:
                {
                    // The first factor has to be known before the second, because it is the second
                    // one's default: scale(2) gives sx 2, sy 2 and sz 1, which keeps a 2D matrix
                    // 2D. The depth factor does not follow sx.
                    const double sx = argument(0, 1);
                    const double sy = argument(1, sx);
                    const double oz = argument(5, 0);
                    const double oy = argument(4, 0);
                    const double ox = argument(3, 0);
                    const double sz = argument(2, 1);
                    record.Scale(sx, sy, sz, ox, oy, oz);
                    return;
                }
                case Operation::ScaleNonUniform:
                {
                    // Here a missing second factor is 1 and not the first factor, so
                    // scaleNonUniform(2) stretches x alone where scale(2) stretches both axes.
                    const double sy = argument(1, 1);
                    const double sx = argument(0, 1);
                    const bool is2D = record.is2D;
                    record.Scale(sx, sy, 1, 0, 0, 0);
                    record.is2D = is2D;
                    return;
                }
                case Operation::Scale3d:
                {
                    // The origin starts at argument 1, since there is a single factor for all
                    // axes. That factor also applies to depth, so any scale other than 1 makes the
                    // matrix 3D.
                    const double scale = argument(0, 1);
                    const double oz = argument(3, 0);
                    const double oy = argument(2, 0);
                    const double ox = argument(1, 0);
                    record.Scale(scale, scale, scale, ox, oy, oz);
                    return;
                }
                case Operation::Rotate:
                {
                    double rx = argument(0, 0);
                    const double ry = argument(1, 0);
                    double rz = argument(2, 0);
                    // With one argument the angle means a turn in the plane: rotate(90) arrives as
                    // rx 90 and is changed to rx 0, rz 90, which keeps is2D. The test looks at the
                    // raw arguments, so rotate(90, 0) is a turn about the x axis, although 0 is
                    // also the default for ry.
                    if (context.Argument(1)->IsUndefined() && context.Argument(2)->IsUndefined())
                    {
                        rz = rx;
                        rx = 0;
                    }
                    record.Rotate(rx, ry, rz);
                    return;
                }
                case Operation::RotateFromVector:
                {
                    const double x = argument(0, 0);
                    const double y = argument(1, 0);
                    // The factor turns the radians of atan2 into degrees: for x 0 and y 1 the
                    // angle is 90. The zero vector is handled apart because atan2(0, -0) is pi,
                    // which would turn the matrix by 180 for a vector without direction. The axis
                    // is z, so is2D stays as it was.
                    const double angle = x == 0 && y == 0 ? 0 : std::atan2(y, x) * 57.29577951308232;
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Rotation(0, 0, 1, angle));
                    return;
                }
                case Operation::RotateAxisAngle:
                {
                    const double x = argument(0, 0);
                    const double y = argument(1, 0);
                    const double z = argument(2, 0);
                    const double angle = argument(3, 0);
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Rotation(x, y, z, angle));
                    // The axis alone decides, not the angle: a nonzero x or y makes the matrix 3D
                    // even when the angle is 0. Turning about the z axis keeps a 2D matrix 2D.
                    if (NotZero(x) || NotZero(y))
                        record.is2D = false;
                    return;
                }
                // Skews and flips involve only the x and y axes, so these cases leave is2D alone.
                case Operation::SkewX:
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Skew(argument(0, 0), 0));
                    return;
                case Operation::SkewY:
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Skew(0, argument(0, 0)));
                    return;
                case Operation::Multiply:
                case Operation::PreMultiply:
                {
                    // Read from the argument's properties into a separate record, so multiplySelf
                    // with the matrix itself works on settled numbers. A missing argument reads as
                    // the identity and changes nothing.
                    const MatrixRecord other = ReadMatrixInit(context, *context.Argument(0), false);
                    // Matrix order is the whole difference between the two. With Multiply a point
                    // meets the other matrix first and then this one; with PreMultiply it meets
                    // this one first.
                    record.matrix = operation == Operation::Multiply ? Matrix3D::Multiply(record.matrix, other.matrix)
                                                                     : Matrix3D::Multiply(other.matrix, record.matrix);
                    // The product is 2D only if both factors were. The flag goes by the factors
                    // and not by the values of the product, so two 3D matrices that cancel out
                    // remain 3D.
                    if (!other.is2D)
                        record.is2D = false;
                    return;
                }
                case Operation::FlipX:
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Scale(-1, 1, 1));
                    return;
                case Operation::FlipY:
                    record.matrix = Matrix3D::Multiply(record.matrix, Matrix3D::Scale(1, -1, 1));
                    return;
                case Operation::Invert:
                    record.Invert();
                    return;
                }
            }

            void ReadOnlyOperation(javascript::Value* out, javascript::CallContext* context)
            {
                // Works on a copy, so the receiver keeps its value and may be of either kind. The
                // result is a mutable DOMMatrix even when the receiver is read-only.
                MatrixRecord record = ReceiverMatrixObject(*context)->record;
                ApplyOperation(*context, static_cast<Operation>(reinterpret_cast<uintptr_t>(context->data)), record);
                *out = MakeMutableMatrix(context->runtime, record);
            }

            void SelfOperation(javascript::Value* out, javascript::CallContext* context)
            {
                MatrixObject* matrix = MutableReceiverMatrix(*context);
                // The operation runs on a copy that is written back only at the end. If converting
                // an argument throws, the matrix is untouched. If an argument's valueOf changes
                // this matrix meanwhile, that change is overwritten, since the copy was taken
                // before.
                MatrixRecord record = matrix->record;
                ApplyOperation(*context, static_cast<Operation>(reinterpret_cast<uintptr_t>(context->data)), record);
                matrix->record = record;
                *out = *context->thisValue;
            }

            void MatrixTransformPoint(javascript::Value* out, javascript::CallContext* context)
            {
                // Copied before the point is read, because the getters of the point can change
                // this matrix. A missing point reads as the origin with w 1 and so yields the
                // matrix's translation.
                const MatrixRecord record = ReceiverMatrixObject(*context)->record;
                const PointRecord point = ReadPointInit(context->runtime, *context->Argument(0));
                *out = MakePoint(context->runtime, CurrentPrototype(context->runtime, PointInterface),
                                 TransformPoint(record.matrix, point), true);
            }

            // Ties a method name to its operation. The tables are walked once in
            // DefineGeometryBindings, so a new method needs an entry here and, for a new
            // operation, a case in ApplyOperation.
            struct NamedOperation
            {
                const char* name;
                Operation operation;
            };

            const NamedOperation ReadOnlyOperations[] = {
                {"translate", Operation::Translate},
                {"scale", Operation::Scale},
                {"scaleNonUniform", Operation::ScaleNonUniform},
                {"scale3d", Operation::Scale3d},
                {"rotate", Operation::Rotate},
                {"rotateFromVector", Operation::RotateFromVector},
                {"rotateAxisAngle", Operation::RotateAxisAngle},
                {"skewX", Operation::SkewX},
                {"skewY", Operation::SkewY},
                {"multiply", Operation::Multiply},
                {"flipX", Operation::FlipX},
                {"flipY", Operation::FlipY},
                {"inverse", Operation::Invert},
            };

            // These change the receiver and go only on the DOMMatrix prototype. Names differ
            // between the tables for the same work: inverse and invertSelf both run Invert, one on
            // a copy and one in place.
            const NamedOperation SelfOperations[] = {
                {"multiplySelf", Operation::Multiply},
                {"preMultiplySelf", Operation::PreMultiply},
                {"translateSelf", Operation::Translate},
                {"scaleSelf", Operation::Scale},
                {"scale3dSelf", Operation::Scale3d},
                {"rotateSelf", Operation::Rotate},
                {"rotateFromVectorSelf", Operation::RotateFromVector},
                {"rotateAxisAngleSelf", Operation::RotateAxisAngle},
                {"skewXSelf", Operation::SkewX},
                {"skewYSelf", Operation::SkewY},
                {"invertSelf", Operation::Invert},
            };

            // Finds the constructor through the prototype's constructor property. It returns null
            // if there is no prototype or the property is no object, and the caller then leaves
            // out the statics without an error.
            javascript::Object* ConstructorOf(javascript::Object* prototype)
            {
                if (prototype == nullptr)
                    return nullptr;
                javascript::Value constructor;
                prototype->GetByName(constructor, "constructor");
                return constructor.IsObject() ? static_cast<javascript::Object*>(constructor.AsCell()) : nullptr;
            }

            // Copies the bit pattern, which keeps -0, the infinities and NaN as they are; a
            // numeric conversion to an integer would not. BitsDouble is its exact inverse.
            uint64_t DoubleBits(double value) noexcept
            {
                uint64_t bits;
                std::memcpy(&bits, &value, 8);
                return bits;
            }

            double BitsDouble(uint64_t bits) noexcept
            {
                double value;
                std::memcpy(&value, &bits, 8);
                return value;
            }
        }
    }

    void MatrixRecord::Translate(double tx, double ty, double tz) noexcept
    {
        using namespace geometry_impl;
        // The translation is multiplied on the right, so it acts in the matrix's own coordinates:
        // after a scale by 2, translating by 10 moves a point by 20. The flag is only ever
        // cleared, so a tz of 0 does not make a 3D matrix 2D again.
        matrix = Matrix3D::Multiply(matrix, Matrix3D::Translation(tx, ty, tz));
        if (NotZero(tz))
            is2D = false;
    }

    void MatrixRecord::Scale(double sx, double sy, double sz, double ox, double oy, double oz) noexcept
    {
        using namespace geometry_impl;
        // Remembered because Translate may change the flag on the way; the last line decides from
        // the original state.
        const bool was2D = is2D;
        // Moving to the origin, scaling and moving back leaves the origin point fixed. With sx 2
        // and ox 10, an x of 10 goes to 0, stays 0 and returns to 10, while 12 goes to 2, then 4,
        // then 14. Swapping the two moves would scale about the opposite point.
        Translate(ox, oy, oz);
        matrix = Matrix3D::Multiply(matrix, Matrix3D::Scale(sx, sy, sz));
        Translate(-ox, -oy, -oz);
        // The result is 2D only if it was before, the depth factor is exactly 1 and the origin has
        // no depth. A NaN in either of those two makes it 3D.
        is2D = was2D && !NotOne(sz) && !NotZero(oz);
    }

    void MatrixRecord::Rotate(double rx, double ry, double rz) noexcept
    {
        using namespace geometry_impl;
        // The factors go on in the order z, y, x, each on the right, so a point is turned about x
        // first and about z last. Rotations do not commute, so another order gives another matrix
        // when more than one angle is set.
        matrix = Matrix3D::Multiply(matrix, Matrix3D::Rotation(0, 0, 1, rz));
        matrix = Matrix3D::Multiply(matrix, Matrix3D::Rotation(0, 1, 0, ry));
        matrix = Matrix3D::Multiply(matrix, Matrix3D::Rotation(1, 0, 0, rx));
        if (NotZero(rx) || NotZero(ry))
            is2D = false;
    }

    void MatrixRecord::Invert() noexcept
    {
        using namespace geometry_impl;
        double* m = matrix.m;
        if (is2D)
        {
            // The determinant of the 2 by 2 part is enough, because a matrix flagged 2D keeps the
            // other elements neutral.
            const double det = m[0] * m[5] - m[1] * m[4];
            // A zero, infinite or NaN determinant skips this block and ends in the NaN fill at the
            // bottom. Scaling by 0 and then inverting takes that path.
            if (det != 0 && std::isfinite(det))
            {
                // Saved before the matrix is reset, because m points into that same matrix and the
                // formulas need the old numbers. For a scale of 2 with translation (10, 20) the
                // determinant is 4, a and d become 0.5, and the translation becomes (-5, -10).
                const double a = m[0], b = m[1], c = m[4], d = m[5], e = m[12], f = m[13];
                matrix = Matrix3D::Identity();
                m[0] = d / det;
                m[1] = -b / det;
                m[4] = -c / det;
                m[5] = a / det;
                m[12] = (c * f - d * e) / det;
                m[13] = (b * e - a * f) / det;
                return;
            }
        }
        else
        {
            // Inverted into a separate matrix and copied over only on success.
            Matrix3D inverse;
            if (Matrix3D::Invert(matrix, inverse))
            {
                matrix = inverse;
                return;
            }
        }
        // Without an inverse the method does not throw: each element becomes NaN and the matrix
        // counts as 3D. Script can tell from is2D being false and from the NaN elements.
        for (uint32_t i = 0; i < 16; ++i)
            m[i] = NAN;
        is2D = false;
    }

    MatrixRecord ReadMatrixInit(const javascript::CallContext& context, const javascript::Value& value, bool twoDOnly)
    {
        using namespace geometry_impl;
        javascript::Runtime* runtime = context.runtime;
        // Null and undefined stand for an empty dictionary and so for the identity; other
        // primitives throw. twoDOnly changes the type named in the message and, further down, ends
        // the reading after the six 2D elements.
        if (!value.IsNullish() && !value.IsObject())
            ThrowNotOfType(runtime, twoDOnly ? "DOMMatrix2DInit" : "DOMMatrixInit");
        static const char* const letters[] = {"a", "b", "c", "d", "e", "f"};
        static const char* const names2D[] = {"m11", "m12", "m21", "m22", "m41", "m42"};
        double aliasValue[6];
        bool aliasPresent[6];
        double elementValue[6];
        bool elementPresent[6];
        // All short names are read and converted before the long ones, and both before the 3D
        // members. Getters can run at each read, so this order is part of the behaviour.
        for (uint32_t i = 0; i < 6; ++i)
            aliasValue[i] = DictionaryNumber(runtime, value, letters[i], 0, &aliasPresent[i]);
        for (uint32_t i = 0; i < 6; ++i)
            elementValue[i] = DictionaryNumber(runtime, value, names2D[i], 0, &elementPresent[i]);
        // The two names of one element may both be given if they agree: {a: 1, m11: 2} throws, {a:
        // 1, m11: 1} passes. NaN is unequal to itself, so two NaN values are let through
        // explicitly. Without that a matrix full of NaN, such as a failed inverse, could not be
        // read back through its own getters.
        for (uint32_t i = 0; i < 6; ++i)
            if (aliasPresent[i] && elementPresent[i] && !(aliasValue[i] == elementValue[i]) &&
                !(std::isnan(aliasValue[i]) && std::isnan(elementValue[i])))
                runtime->ThrowTypeError(core::FormatToString("Property mismatch on matrix initialization: {0} and {1}.",
                                                             letters[i], names2D[i])
                                            .View());
        static const uint32_t indexes2D[] = {0, 1, 4, 5, 12, 13};
        static const double defaults2D[] = {1, 0, 0, 1, 0, 0};
        MatrixRecord record;
        // The long name wins, then the short one, then the identity value. After the check above
        // the choice matters only for zeros: {a: 0, m11: -0} stores -0.
        for (uint32_t i = 0; i < 6; ++i)
            record.matrix.m[indexes2D[i]] = elementPresent[i] ? elementValue[i]
                                            : aliasPresent[i] ? aliasValue[i]
                                                              : defaults2D[i];
        if (twoDOnly)
            return record;
        // Fetched before the 3D elements but judged after them, since the check needs both. It
        // stays undefined when there is no object or no such member.
        javascript::Value is2DMember;
        if (value.IsObject())
            static_cast<javascript::Object*>(value.AsCell())->GetByName(is2DMember, "is2D");
        // Runs parallel to ThreeDIndexes: the name at position i belongs to the storage index at
        // position i, so m13 goes to 2 and m44 to 15. Both lists must keep the same order.
        static const char* const names3D[] = {"m13", "m14", "m23", "m24", "m31", "m32", "m33", "m34", "m43", "m44"};
        for (uint32_t i = 0; i < 10; ++i)
        {
            const uint32_t index = ThreeDIndexes[i];
            record.matrix.m[index] =
                DictionaryNumber(runtime, value, names3D[i], index == 10 || index == 15 ? 1.0 : 0.0, nullptr);
        }
        const bool has3D = Has3DValues(record.matrix);
        // Only a claim of being 2D can conflict: {is2D: true, m33: 2} throws, while {is2D: false}
        // with plain 2D values is accepted and stays 3D.
        if (javascript::ToBoolean(is2DMember) && has3D)
            runtime->ThrowTypeError("The matrix is said to be 2D, but has elements of the third dimension.");
        // Without the member the elements decide, so {m33: 2} is 3D and {a: 2} is 2D. Only
        // undefined counts as missing; null converts to false and makes the matrix 3D.
        record.is2D = is2DMember.IsUndefined() ? !has3D : javascript::ToBoolean(is2DMember);
        return record;
    }

    javascript::Value MakeMatrix(javascript::Runtime* runtime, javascript::Object* prototype, const MatrixRecord& record,
                                 bool isMutable)
    {
        using namespace geometry_impl;
        // The record is copied into the new object. The caller has to pass a prototype that fits
        // isMutable, since nothing here compares the two.
        return javascript::Value::FromCell(runtime->GetHeap().NewCell<MatrixObject>(runtime, prototype, record, isMutable));
    }

    void ConstructDOMPointReadOnly(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace geometry_impl;
        ConstructPoint(out, context, PointReadOnlyInterface, "DOMPointReadOnly");
    }

    void ConstructDOMPoint(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace geometry_impl;
        ConstructPoint(out, context, PointInterface, "DOMPoint");
    }

    void ConstructDOMQuad(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace geometry_impl;
        javascript::Runtime* runtime = context->runtime;
        if (context->newTarget == nullptr)
            ThrowUseNew(runtime, "DOMQuad");
        PointRecord points[4];
        // Every argument is converted before the prototype is looked up. Missing ones become (0,
        // 0, 0, 1), so a call without arguments gives four corners at the origin. The numbers are
        // copied, so later changes to the points passed in do not reach the quad.
        for (uint32_t i = 0; i < 4; ++i)
            points[i] = ReadPointInit(runtime, *context->Argument(i));
        const javascript::CellRef prototype =
            runtime->GetPrototypeFromConstructor(*context, CurrentPrototype(runtime, QuadInterface));
        *out = MakeQuad(runtime, prototype.As<javascript::Object>(), points);
    }

    void ConstructDOMMatrixReadOnly(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace geometry_impl;
        ConstructMatrix(out, context, MatrixReadOnlyInterface, "DOMMatrixReadOnly");
    }

    void ConstructDOMMatrix(javascript::Value* out, javascript::CallContext* context)
    {
        using namespace geometry_impl;
        ConstructMatrix(out, context, MatrixInterface, "DOMMatrix");
    }

    void DefineGeometryBindings(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace geometry_impl;
        javascript::Object* pointReadOnly = InterfacePrototype(window, PointReadOnlyInterface);
        javascript::Object* point = InterfacePrototype(window, PointInterface);
        javascript::Object* quad = InterfacePrototype(window, QuadInterface);
        javascript::Object* matrixReadOnly = InterfacePrototype(window, MatrixReadOnlyInterface);
        javascript::Object* matrix = InterfacePrototype(window, MatrixInterface);
        // All or nothing: if one of these prototypes is absent, none of the geometry members is
        // installed.
        if (pointReadOnly == nullptr || point == nullptr || quad == nullptr || matrixReadOnly == nullptr || matrix == nullptr)
            return;
        // The loop index becomes the data word that PointGetter reads back. No setter is passed,
        // so the coordinates of a read-only point cannot be assigned.
        for (uintptr_t i = 0; i < 4; ++i)
            runtime->DefineNativeAccessor(pointReadOnly, PointFieldNames[i], &PointGetter, nullptr, Accessor,
                                          reinterpret_cast<void*>(i));
        DefineMethod(runtime, pointReadOnly, "matrixTransform", &PointMatrixTransform, 0);
        DefineMethod(runtime, pointReadOnly, "toJSON", &PointToJSONMethod, 0);
        // The mutable prototype gets accessors of its own with the same names, which hide the
        // read-only ones. An accessor property holds getter and setter together, so the getter has
        // to be given again.
        for (uintptr_t i = 0; i < 4; ++i)
            runtime->DefineNativeAccessor(point, PointFieldNames[i], &PointGetter, &PointSetter, Accessor,
                                          reinterpret_cast<void*>(i));
        static const char* const cornerNames[] = {"p1", "p2", "p3", "p4"};
        for (uintptr_t i = 0; i < 4; ++i)
            runtime->DefineNativeAccessor(quad, cornerNames[i], &QuadCornerGetter, nullptr, Accessor,
                                          reinterpret_cast<void*>(i));
        DefineMethod(runtime, quad, "getBounds", &QuadGetBounds, 0);
        DefineMethod(runtime, quad, "toJSON", &QuadToJSON, 0);
        for (uint32_t i = 0; i < 22; ++i)
        {
            void* index = reinterpret_cast<void*>(ElementIndexes[i]);
            // Only the element accessors are defined on both matrix prototypes, since they alone
            // differ by a setter. The flags and the copying methods are put on the read-only
            // prototype only.
            runtime->DefineNativeAccessor(matrixReadOnly, ElementNames[i], &ElementGetter, nullptr, Accessor, index);
            runtime->DefineNativeAccessor(matrix, ElementNames[i], &ElementGetter, &ElementSetter, Accessor, index);
        }
        runtime->DefineNativeAccessor(matrixReadOnly, "is2D", &Is2DGetter, nullptr, Accessor, nullptr);
        runtime->DefineNativeAccessor(matrixReadOnly, "isIdentity", &IsIdentityGetter, nullptr, Accessor, nullptr);
        for (const NamedOperation& entry : ReadOnlyOperations)
            DefineMethodWithData(runtime, matrixReadOnly, entry.name, &ReadOnlyOperation, 0,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(entry.operation)));
        DefineMethod(runtime, matrixReadOnly, "transformPoint", &MatrixTransformPoint, 0);
        DefineMethod(runtime, matrixReadOnly, "toFloat32Array", &MatrixToFloat32Array, 0);
        DefineMethod(runtime, matrixReadOnly, "toFloat64Array", &MatrixToFloat64Array, 0);
        DefineMethod(runtime, matrixReadOnly, "toJSON", &MatrixToJSON, 0);
        DefineMethod(runtime, matrixReadOnly, "toString", &MatrixToString, 0);
        for (const NamedOperation& entry : SelfOperations)
            DefineMethodWithData(runtime, matrix, entry.name, &SelfOperation, 0,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(entry.operation)));
        DefineMethod(runtime, matrix, "setMatrixValue", &SetMatrixValue, 1);

        // Statics sit on the constructor, which is reached through the prototype, so the
        // constructor property must exist by now or the static is left out. The data word tells
        // the shared function which interface to make.
        if (javascript::Object* constructor = ConstructorOf(pointReadOnly))
            DefineMethodWithData(runtime, constructor, "fromPoint", &PointFromPoint, 0,
                                 reinterpret_cast<void*>(uintptr_t(PointReadOnlyInterface)));
        if (javascript::Object* constructor = ConstructorOf(point))
            DefineMethodWithData(runtime, constructor, "fromPoint", &PointFromPoint, 0,
                                 reinterpret_cast<void*>(uintptr_t(PointInterface)));
        if (javascript::Object* constructor = ConstructorOf(quad))
        {
            DefineMethod(runtime, constructor, "fromRect", &QuadFromRect, 0);
            DefineMethod(runtime, constructor, "fromQuad", &QuadFromQuad, 0);
        }
        // Both matrix constructors get the same three functions and differ only in the id, so
        // DOMMatrix.fromMatrix makes a mutable matrix and DOMMatrixReadOnly.fromMatrix a read-only
        // one.
        for (uint32_t id : {MatrixReadOnlyInterface, MatrixInterface})
            if (javascript::Object* constructor = ConstructorOf(InterfacePrototype(window, id)))
            {
                DefineMethodWithData(runtime, constructor, "fromMatrix", &MatrixFromMatrix, 0,
                                     reinterpret_cast<void*>(uintptr_t(id)));
                DefineMethodWithData(runtime, constructor, "fromFloat32Array", &MatrixFromFloat32Array, 1,
                                     reinterpret_cast<void*>(uintptr_t(id)));
                DefineMethodWithData(runtime, constructor, "fromFloat64Array", &MatrixFromFloat64Array, 1,
                                     reinterpret_cast<void*>(uintptr_t(id)));
            }
    }

    void DefineGeometryAliases(javascript::Runtime*, ScriptWindow& window)
    {
        using namespace geometry_impl;
        javascript::Object* global = window.GlobalObject();
        if (global == nullptr)
            return;
        static const char* const pairs[][2] = {
            {"DOMPoint", "SVGPoint"}, {"DOMRect", "SVGRect"}, {"DOMMatrix", "SVGMatrix"}, {"DOMMatrix", "WebKitCSSMatrix"}};
        for (const auto& pair : pairs)
        {
            javascript::Value constructor;
            // The alias takes whatever the global holds at this moment, so the constructors must
            // be in place before this runs. Both names then refer to the same function: instances
            // made through SVGPoint are DOMPoint objects.
            global->GetByName(constructor, pair[0]);
            // Not enumerable, so the older names do not show up when script loops over the global
            // object.
            global->DefineDataProperty(pair[1], constructor,
                                       javascript::PropertyAttribute::Writable | javascript::PropertyAttribute::Configurable);
        }
    }

    bool SerializeGeometry(const javascript::Value& value, uint8_t& kind, core::Array<uint64_t>& words)
    {
        using namespace geometry_impl;
        if (!value.IsObject())
            return false;
        // Happens as soon as the value is an object, so the caller's words are emptied even if it
        // turns out to be no geometry object. The kind is written only on success.
        words.Clear();
        if (PointObject* point = ObjectWithTag<PointObject>(value, &PointClassTag))
        {
            // Kinds come in pairs of read-only and mutable: 1 and 2 for points, 3 and 4 for
            // rectangles, 6 and 7 for matrices; 5 is the quad alone. DeserializeGeometry depends
            // on these numbers, so both functions must change together. The numbers are read from
            // the record directly, without calling script getters.
            kind = point->mutablePoint ? 2 : 1;
            for (double coordinate : {point->point.x, point->point.y, point->point.z, point->point.w})
                words.PushBack(DoubleBits(coordinate));
            return true;
        }
        if (MatrixObject* matrix = ObjectWithTag<MatrixObject>(value, &MatrixClassTag))
        {
            kind = matrix->mutableMatrix ? 7 : 6;
            // The number of words carries the flag: six for a 2D matrix, sixteen for a 3D one. No
            // separate word is written for is2D, and reading derives it from the count.
            if (matrix->record.is2D)
                for (uint32_t index : {0, 1, 4, 5, 12, 13})
                    words.PushBack(DoubleBits(matrix->record.matrix.m[index]));
            else
                for (double element : matrix->record.matrix.m)
                    words.PushBack(DoubleBits(element));
            return true;
        }
        if (QuadObject* quad = ObjectWithTag<QuadObject>(value, &QuadClassTag))
        {
            kind = 5;
            for (uint32_t i = 0; i < 4; ++i)
            {
                const PointObject* corner = quad->Corner(i);
                // An absent corner is written as the default point, so a quad always takes sixteen
                // words. Whether a corner is mutable is not recorded, since MakeQuad makes them
                // all mutable.
                const PointRecord p = corner != nullptr ? corner->point : PointRecord();
                for (double coordinate : {p.x, p.y, p.z, p.w})
                    words.PushBack(DoubleBits(coordinate));
            }
            return true;
        }
        double fields[4];
        bool isMutable = false;
        // Rectangles are tried last and through a function of the view bindings, because their
        // class is not known here.
        if (ReadDOMRect(value, fields, isMutable))
        {
            kind = isMutable ? 4 : 3;
            for (double field : fields)
                words.PushBack(DoubleBits(field));
            return true;
        }
        return false;
    }

    javascript::Value DeserializeGeometry(ScriptEngine*, javascript::Runtime* runtime, uint8_t kind,
                                          const uint64_t* words, uint64_t count)
    {
        using namespace geometry_impl;
        // Does not check the index, so each case tests the count before it reads. A count that
        // does not fit, like an unknown kind, gives undefined and no exception.
        auto at = [&](uint64_t i) { return BitsDouble(words[i]); };
        switch (kind)
        {
        case 1:
        case 2:
            if (count != 4)
                return javascript::Value();
            // The prototype is taken from the current realm, so the copy belongs to the realm that
            // reads it and not to the one that wrote it.
            return MakePoint(runtime, CurrentPrototype(runtime, kind == 2 ? PointInterface : PointReadOnlyInterface),
                             PointRecord{at(0), at(1), at(2), at(3)}, kind == 2);
        case 3:
        case 4:
            if (count != 4)
                return javascript::Value();
            return javascript::Value::FromCell(NewDOMRect(runtime,
                                                          CurrentPrototype(runtime, kind == 4 ? RectInterface : RectReadOnlyInterface),
                                                          at(0), at(1), at(2), at(3), kind == 4));
        case 5:
        {
            if (count != 16)
                return javascript::Value();
            PointRecord points[4];
            for (uint32_t i = 0; i < 4; ++i)
                points[i] = PointRecord{at(4 * i), at(4 * i + 1), at(4 * i + 2), at(4 * i + 3)};
            return MakeQuad(runtime, CurrentPrototype(runtime, QuadInterface), points);
        }
        case 6:
        case 7:
        {
            if (count != 6 && count != 16)
                return javascript::Value();
            // Six words leave the flag at the record's default; sixteen clear it explicitly, even
            // if the elements happen to be those of a 2D matrix.
            MatrixRecord record;
            if (count == 6)
                record.matrix = Matrix3D::FromAffine(at(0), at(1), at(2), at(3), at(4), at(5));
            else
            {
                for (uint32_t i = 0; i < 16; ++i)
                    record.matrix.m[i] = at(i);
                record.is2D = false;
            }
            return MakeMatrix(runtime, CurrentPrototype(runtime, kind == 7 ? MatrixInterface : MatrixReadOnlyInterface),
                              record, kind == 7);
        }
        default:
            return javascript::Value();
        }
    }

    bool CloneGeometry(ScriptEngine* engine, javascript::Runtime* runtime, javascript::Object* source,
                       javascript::Value& out)
    {
        using namespace geometry_impl;
        uint8_t kind = 0;
        core::Array<uint64_t> words;
        // False means that the source is no geometry object; out is then left as it was, and the
        // caller can try something else.
        if (!SerializeGeometry(javascript::Value::FromCell(source), kind, words))
            return false;
        // The copy goes through the word form, so it shares nothing with the source: a cloned quad
        // gets four new points. Properties that script added, and the prototype of a subclass, are
        // not carried over.
        out = DeserializeGeometry(engine, runtime, kind, words.Data(), words.Count());
        return true;
    }
}
