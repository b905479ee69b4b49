// The front door of the WebGL bindings: context creation for a canvas, the install function of the
// WebGL interfaces with the WebGL 1 constants, the accessors of WebGLObject, WebGLActiveInfo and
// WebGLShaderPrecisionFormat, the extensions' constants and methods, and WEBGL_lose_context's lose
// and restore cycle.

#include "browser/scripting/webgl/WebGLBindings.h"

#include "browser/canvas/CanvasSurface.h"
#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/canvas/CanvasBindings.h"
#include "browser/scripting/events/EventObject.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/dom/NodeWrapper.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/scripting/webgl/WebGLMethodTable.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Device.h"
#include "core/Pointer.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

#include <cstdio>

namespace browser::scripting
{
    namespace webgl_install
    {
        namespace
        {
            using namespace webgl_binding;

            // Used for the label, size, type, name, rangeMin, rangeMax and precision accessors.
            // There is no writable flag, because a JavaScript accessor property has none: whether
            // it can be assigned depends on whether a setter function is passed.
            constexpr uint8_t WebGLAccessorAttributes =
                javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
            // The status message that FireCreationError puts on the webglcontextcreationerror
            // event. Page script can read it there, so a change to the text is visible to pages.
            constexpr const char* CreationErrorMessage = "Could not create a WebGL context: no GPU device.";

            // One constant as DefineWebGLConstants consumes it: the property name that script sees
            // and the number stored under it.
            struct WebGLConstantRow
            {
                const char* name;
                // Converted to double when the property is defined. Integers up to 2^53 survive
                // that exactly, and the largest value in the WebGL 1 table is 37444.
                int64_t value;
            };

            // Defined for both rendering context interfaces, so a WebGL 2 context has these names
            // too. Rows are looked up by nobody: each one simply becomes a property, so several
            // names may share a number. POINTS, ZERO, NO_ERROR and NONE are all 0, and
            // BLEND_EQUATION and BLEND_EQUATION_RGB are both 32777. The texture units run without
            // a gap, from TEXTURE0 at 33984 to TEXTURE31 at 33984 + 31 = 34015.
            const WebGLConstantRow WebGL1Constants[] = {
            {"DEPTH_BUFFER_BIT", 256},
            {"STENCIL_BUFFER_BIT", 1024},
            {"COLOR_BUFFER_BIT", 16384},
            {"POINTS", 0},
            {"LINES", 1},
            {"LINE_LOOP", 2},
            {"LINE_STRIP", 3},
            {"TRIANGLES", 4},
            {"TRIANGLE_STRIP", 5},
            {"TRIANGLE_FAN", 6},
            {"ZERO", 0},
            {"ONE", 1},
            {"SRC_COLOR", 768},
            {"ONE_MINUS_SRC_COLOR", 769},
            {"SRC_ALPHA", 770},
            {"ONE_MINUS_SRC_ALPHA", 771},
            {"DST_ALPHA", 772},
            {"ONE_MINUS_DST_ALPHA", 773},
            {"DST_COLOR", 774},
            {"ONE_MINUS_DST_COLOR", 775},
            {"SRC_ALPHA_SATURATE", 776},
            {"FUNC_ADD", 32774},
            {"BLEND_EQUATION", 32777},
            {"BLEND_EQUATION_RGB", 32777},
            {"BLEND_EQUATION_ALPHA", 34877},
            {"FUNC_SUBTRACT", 32778},
            {"FUNC_REVERSE_SUBTRACT", 32779},
            {"BLEND_DST_RGB", 32968},
            {"BLEND_SRC_RGB", 32969},
            {"BLEND_DST_ALPHA", 32970},
            {"BLEND_SRC_ALPHA", 32971},
            {"CONSTANT_COLOR", 32769},
            {"ONE_MINUS_CONSTANT_COLOR", 32770},
            {"CONSTANT_ALPHA", 32771},
            {"ONE_MINUS_CONSTANT_ALPHA", 32772},
            {"BLEND_COLOR", 32773},
            {"ARRAY_BUFFER", 34962},
            {"ELEMENT_ARRAY_BUFFER", 34963},
            {"ARRAY_BUFFER_BINDING", 34964},
            {"ELEMENT_ARRAY_BUFFER_BINDING", 34965},
            {"STREAM_DRAW", 35040},
            {"STATIC_DRAW", 35044},
            {"DYNAMIC_DRAW", 35048},
            {"BUFFER_SIZE", 34660},
            {"BUFFER_USAGE", 34661},
            {"CURRENT_VERTEX_ATTRIB", 34342},
            {"FRONT", 1028},
            {"BACK", 1029},
            {"FRONT_AND_BACK", 1032},
            {"CULL_FACE", 2884},
            {"BLEND", 3042},
            {"DITHER", 3024},
            {"STENCIL_TEST", 2960},
            {"DEPTH_TEST", 2929},
            {"SCISSOR_TEST", 3089},
            {"POLYGON_OFFSET_FILL", 32823},
            {"SAMPLE_ALPHA_TO_COVERAGE", 32926},
            {"SAMPLE_COVERAGE", 32928},
            {"NO_ERROR", 0},
            {"INVALID_ENUM", 1280},
            {"INVALID_VALUE", 1281},
            {"INVALID_OPERATION", 1282},
            {"OUT_OF_MEMORY", 1285},
            {"CW", 2304},
            {"CCW", 2305},
            {"LINE_WIDTH", 2849},
            {"ALIASED_POINT_SIZE_RANGE", 33901},
            {"ALIASED_LINE_WIDTH_RANGE", 33902},
            {"CULL_FACE_MODE", 2885},
            {"FRONT_FACE", 2886},
            {"DEPTH_RANGE", 2928},
            {"DEPTH_WRITEMASK", 2930},
            {"DEPTH_CLEAR_VALUE", 2931},
            {"DEPTH_FUNC", 2932},
            {"STENCIL_CLEAR_VALUE", 2961},
            {"STENCIL_FUNC", 2962},
            {"STENCIL_FAIL", 2964},
            {"STENCIL_PASS_DEPTH_FAIL", 2965},
            {"STENCIL_PASS_DEPTH_PASS", 2966},
            {"STENCIL_REF", 2967},
            {"STENCIL_VALUE_MASK", 2963},
            {"STENCIL_WRITEMASK", 2968},
            {"STENCIL_BACK_FUNC", 34816},
            {"STENCIL_BACK_FAIL", 34817},
            {"STENCIL_BACK_PASS_DEPTH_FAIL", 34818},
            {"STENCIL_BACK_PASS_DEPTH_PASS", 34819},
            {"STENCIL_BACK_REF", 36003},
            {"STENCIL_BACK_VALUE_MASK", 36004},
            {"STENCIL_BACK_WRITEMASK", 36005},
            {"VIEWPORT", 2978},
            {"SCISSOR_BOX", 3088},
            {"COLOR_CLEAR_VALUE", 3106},
            {"COLOR_WRITEMASK", 3107},
            {"UNPACK_ALIGNMENT", 3317},
            {"PACK_ALIGNMENT", 3333},
            {"MAX_TEXTURE_SIZE", 3379},
            {"MAX_VIEWPORT_DIMS", 3386},
            {"SUBPIXEL_BITS", 3408},
            {"RED_BITS", 3410},
            {"GREEN_BITS", 3411},
            {"BLUE_BITS", 3412},
            {"ALPHA_BITS", 3413},
            {"DEPTH_BITS", 3414},
            {"STENCIL_BITS", 3415},
            {"POLYGON_OFFSET_UNITS", 10752},
            {"POLYGON_OFFSET_FACTOR", 32824},
            {"TEXTURE_BINDING_2D", 32873},
            {"SAMPLE_BUFFERS", 32936},
            {"SAMPLES", 32937},
            {"SAMPLE_COVERAGE_VALUE", 32938},
            {"SAMPLE_COVERAGE_INVERT", 32939},
            {"COMPRESSED_TEXTURE_FORMATS", 34467},
            {"DONT_CARE", 4352},
            {"FASTEST", 4353},
            {"NICEST", 4354},
            {"GENERATE_MIPMAP_HINT", 33170},
            {"BYTE", 5120},
            {"UNSIGNED_BYTE", 5121},
            {"SHORT", 5122},
            {"UNSIGNED_SHORT", 5123},
            {"INT", 5124},
            {"UNSIGNED_INT", 5125},
            {"FLOAT", 5126},
            {"DEPTH_COMPONENT", 6402},
            {"ALPHA", 6406},
            {"RGB", 6407},
            {"RGBA", 6408},
            {"LUMINANCE", 6409},
            {"LUMINANCE_ALPHA", 6410},
            {"UNSIGNED_SHORT_4_4_4_4", 32819},
            {"UNSIGNED_SHORT_5_5_5_1", 32820},
            {"UNSIGNED_SHORT_5_6_5", 33635},
            {"FRAGMENT_SHADER", 35632},
            {"VERTEX_SHADER", 35633},
            {"MAX_VERTEX_ATTRIBS", 34921},
            {"MAX_VERTEX_UNIFORM_VECTORS", 36347},
            {"MAX_VARYING_VECTORS", 36348},
            {"MAX_COMBINED_TEXTURE_IMAGE_UNITS", 35661},
            {"MAX_VERTEX_TEXTURE_IMAGE_UNITS", 35660},
            {"MAX_TEXTURE_IMAGE_UNITS", 34930},
            {"MAX_FRAGMENT_UNIFORM_VECTORS", 36349},
            {"SHADER_TYPE", 35663},
            {"DELETE_STATUS", 35712},
            {"LINK_STATUS", 35714},
            {"VALIDATE_STATUS", 35715},
            {"ATTACHED_SHADERS", 35717},
            {"ACTIVE_UNIFORMS", 35718},
            {"ACTIVE_ATTRIBUTES", 35721},
            {"SHADING_LANGUAGE_VERSION", 35724},
            {"CURRENT_PROGRAM", 35725},
            {"NEVER", 512},
            {"LESS", 513},
            {"EQUAL", 514},
            {"LEQUAL", 515},
            {"GREATER", 516},
            {"NOTEQUAL", 517},
            {"GEQUAL", 518},
            {"ALWAYS", 519},
            {"KEEP", 7680},
            {"REPLACE", 7681},
            {"INCR", 7682},
            {"DECR", 7683},
            {"INVERT", 5386},
            {"INCR_WRAP", 34055},
            {"DECR_WRAP", 34056},
            {"VENDOR", 7936},
            {"RENDERER", 7937},
            {"VERSION", 7938},
            {"NEAREST", 9728},
            {"LINEAR", 9729},
            {"NEAREST_MIPMAP_NEAREST", 9984},
            {"LINEAR_MIPMAP_NEAREST", 9985},
            {"NEAREST_MIPMAP_LINEAR", 9986},
            {"LINEAR_MIPMAP_LINEAR", 9987},
            {"TEXTURE_MAG_FILTER", 10240},
            {"TEXTURE_MIN_FILTER", 10241},
            {"TEXTURE_WRAP_S", 10242},
            {"TEXTURE_WRAP_T", 10243},
            {"TEXTURE_2D", 3553},
            {"TEXTURE", 5890},
            {"TEXTURE_CUBE_MAP", 34067},
            {"TEXTURE_BINDING_CUBE_MAP", 34068},
            {"TEXTURE_CUBE_MAP_POSITIVE_X", 34069},
            {"TEXTURE_CUBE_MAP_NEGATIVE_X", 34070},
            {"TEXTURE_CUBE_MAP_POSITIVE_Y", 34071},
            {"TEXTURE_CUBE_MAP_NEGATIVE_Y", 34072},
            {"TEXTURE_CUBE_MAP_POSITIVE_Z", 34073},
            {"TEXTURE_CUBE_MAP_NEGATIVE_Z", 34074},
            {"MAX_CUBE_MAP_TEXTURE_SIZE", 34076},
            {"TEXTURE0", 33984},
            {"TEXTURE1", 33985},
            {"TEXTURE2", 33986},
            {"TEXTURE3", 33987},
            {"TEXTURE4", 33988},
            {"TEXTURE5", 33989},
            {"TEXTURE6", 33990},
            {"TEXTURE7", 33991},
            {"TEXTURE8", 33992},
            {"TEXTURE9", 33993},
            {"TEXTURE10", 33994},
            {"TEXTURE11", 33995},
            {"TEXTURE12", 33996},
            {"TEXTURE13", 33997},
            {"TEXTURE14", 33998},
            {"TEXTURE15", 33999},
            {"TEXTURE16", 34000},
            {"TEXTURE17", 34001},
            {"TEXTURE18", 34002},
            {"TEXTURE19", 34003},
            {"TEXTURE20", 34004},
            {"TEXTURE21", 34005},
            {"TEXTURE22", 34006},
            {"TEXTURE23", 34007},
            {"TEXTURE24", 34008},
            {"TEXTURE25", 34009},
            {"TEXTURE26", 34010},
            {"TEXTURE27", 34011},
            {"TEXTURE28", 34012},
            {"TEXTURE29", 34013},
            {"TEXTURE30", 34014},
            {"TEXTURE31", 34015},
            {"ACTIVE_TEXTURE", 34016},
            {"REPEAT", 10497},
            {"CLAMP_TO_EDGE", 33071},
            {"MIRRORED_REPEAT", 33648},
            {"FLOAT_VEC2", 35664},
            {"FLOAT_VEC3", 35665},
            {"FLOAT_VEC4", 35666},
            {"INT_VEC2", 35667},
            {"INT_VEC3", 35668},
            {"INT_VEC4", 35669},
            {"BOOL", 35670},
            {"BOOL_VEC2", 35671},
            {"BOOL_VEC3", 35672},
            {"BOOL_VEC4", 35673},
            {"FLOAT_MAT2", 35674},
            {"FLOAT_MAT3", 35675},
            {"FLOAT_MAT4", 35676},
            {"SAMPLER_2D", 35678},
            {"SAMPLER_CUBE", 35680},
            {"VERTEX_ATTRIB_ARRAY_ENABLED", 34338},
            {"VERTEX_ATTRIB_ARRAY_SIZE", 34339},
            {"VERTEX_ATTRIB_ARRAY_STRIDE", 34340},
            {"VERTEX_ATTRIB_ARRAY_TYPE", 34341},
            {"VERTEX_ATTRIB_ARRAY_NORMALIZED", 34922},
            {"VERTEX_ATTRIB_ARRAY_POINTER", 34373},
            {"VERTEX_ATTRIB_ARRAY_BUFFER_BINDING", 34975},
            {"IMPLEMENTATION_COLOR_READ_TYPE", 35738},
            {"IMPLEMENTATION_COLOR_READ_FORMAT", 35739},
            {"COMPILE_STATUS", 35713},
            {"LOW_FLOAT", 36336},
            {"MEDIUM_FLOAT", 36337},
            {"HIGH_FLOAT", 36338},
            {"LOW_INT", 36339},
            {"MEDIUM_INT", 36340},
            {"HIGH_INT", 36341},
            {"FRAMEBUFFER", 36160},
            {"RENDERBUFFER", 36161},
            {"RGBA4", 32854},
            {"RGB5_A1", 32855},
            {"RGBA8", 32856},
            {"RGB565", 36194},
            {"DEPTH_COMPONENT16", 33189},
            {"STENCIL_INDEX8", 36168},
            {"DEPTH_STENCIL", 34041},
            {"RENDERBUFFER_WIDTH", 36162},
            {"RENDERBUFFER_HEIGHT", 36163},
            {"RENDERBUFFER_INTERNAL_FORMAT", 36164},
            {"RENDERBUFFER_RED_SIZE", 36176},
            {"RENDERBUFFER_GREEN_SIZE", 36177},
            {"RENDERBUFFER_BLUE_SIZE", 36178},
            {"RENDERBUFFER_ALPHA_SIZE", 36179},
            {"RENDERBUFFER_DEPTH_SIZE", 36180},
            {"RENDERBUFFER_STENCIL_SIZE", 36181},
            {"FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE", 36048},
            {"FRAMEBUFFER_ATTACHMENT_OBJECT_NAME", 36049},
            {"FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL", 36050},
            {"FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE", 36051},
            {"COLOR_ATTACHMENT0", 36064},
            {"DEPTH_ATTACHMENT", 36096},
            {"STENCIL_ATTACHMENT", 36128},
            {"DEPTH_STENCIL_ATTACHMENT", 33306},
            {"NONE", 0},
            {"FRAMEBUFFER_COMPLETE", 36053},
            {"FRAMEBUFFER_INCOMPLETE_ATTACHMENT", 36054},
            {"FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT", 36055},
            {"FRAMEBUFFER_INCOMPLETE_DIMENSIONS", 36057},
            {"FRAMEBUFFER_UNSUPPORTED", 36061},
            {"FRAMEBUFFER_BINDING", 36006},
            {"RENDERBUFFER_BINDING", 36007},
            {"MAX_RENDERBUFFER_SIZE", 34024},
            {"INVALID_FRAMEBUFFER_OPERATION", 1286},
            {"UNPACK_FLIP_Y_WEBGL", 37440},
            {"UNPACK_PREMULTIPLY_ALPHA_WEBGL", 37441},
            {"CONTEXT_LOST_WEBGL", 37442},
            {"UNPACK_COLORSPACE_CONVERSION_WEBGL", 37443},
            {"BROWSER_DEFAULT_WEBGL", 37444},
            };

            // Puts every row of the table on the prototype, so that gl.TRIANGLES works on an
            // instance, and on the interface object, so that WebGLRenderingContext.TRIANGLES works
            // without one.
            void DefineWebGLConstants(javascript::Runtime* runtime, javascript::Object* prototype,
                                      const javascript::Value& constructor, const WebGLConstantRow* table, uint64_t count)
            {
                // The constructor comes from a property lookup in InstallWebGL and may turn out
                // not to be an object. In that case the constants go on the prototype alone.
                javascript::Object* interfaceObject =
                    constructor.IsObject() ? static_cast<javascript::Object*>(constructor.AsCell()) : nullptr;
                for (uint64_t i = 0; i < count; ++i)
                {
                    // One value serves both definitions below, so the instance side and the
                    // interface side cannot disagree.
                    const javascript::Value value = javascript::Value::Number(static_cast<double>(table[i].value));
                    // Enumerable is the sole attribute, which leaves the property neither writable
                    // nor configurable: script can list the constant but can neither reassign nor
                    // delete it.
                    prototype->DefineDataProperty(table[i].name, value, javascript::PropertyAttribute::Enumerable);
                    if (interfaceObject != nullptr)
                        interfaceObject->DefineDataProperty(table[i].name, value,
                                                            javascript::PropertyAttribute::Enumerable);
                }
                (void)runtime;
            }

            // ---- WebGLObject, WebGLActiveInfo and WebGLShaderPrecisionFormat accessors

            template <typename T>
            T* WebGLDataReceiver(const javascript::CallContext& context, const uint8_t* tag)
            {
                // Checks the receiver of a native accessor before it is treated as T. Script can
                // take a getter off its prototype and call it with any receiver, a number or a
                // plain object included, so the type of "this" is not given by where the accessor
                // was defined. The caller must pass the tag that belongs to T, since nothing here
                // ties the two together.
                const javascript::Value& receiver = *context.thisValue;
                // The order matters: the value must be an object before AsCell() is used, and the
                // cell must be of kind Object before it is cast to read Extension(). The tag is
                // compared by address, so two classes match only if they share the same tag
                // variable.
                if (!receiver.IsObject() || receiver.AsCell()->GetCellKind() != javascript::CellKind::Object ||
                    static_cast<javascript::Object*>(receiver.AsCell())->Extension() != tag)
                    context.runtime->ThrowTypeError("Illegal invocation");
                // Reached with a receiver that passed the checks; the failing branch has no return
                // of its own and relies on ThrowTypeError not coming back.
                return static_cast<T*>(receiver.AsCell());
            }

            // Reads the label kept on the native object and makes a script string from it on each
            // call.
            void WebGLObjectLabelGetter(javascript::Value* out, javascript::CallContext* context)
            {
                GLObject* object = WebGLDataReceiver<GLObject>(*context, &GLObjectClassTag);
                *out = StringValue(context->runtime, object->label.View());
            }

            // Stores the label on the native object, where WebGLObjectLabelGetter reads it back.
            void WebGLObjectLabelSetter(javascript::Value* out, javascript::CallContext* context)
            {
                // The receiver is checked before the argument is converted, so a call on a wrong
                // receiver throws without running any toString method of the argument.
                GLObject* object = WebGLDataReceiver<GLObject>(*context, &GLObjectClassTag);
                // ToString follows the JavaScript conversion, so an object argument can run script
                // and that script can throw. The assignment comes after it, so a failed conversion
                // leaves the old label in place.
                object->label = javascript::ToString(context->runtime, *context->Argument(0)).Get()->ToUtf8();
                *out = javascript::Value();
            }

            // ActiveInfoSizeGetter, like the type and name getters after it, reads a field of the
            // ActiveInfoObject and does not ask the context, so it needs no live context.
            // InstallWebGL registers the three without a setter, which makes them read-only to
            // script.
            void ActiveInfoSizeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(WebGLDataReceiver<ActiveInfoObject>(*context, &ActiveInfoClassTag)->size);
            }

            // The type is returned as a plain number, to be compared with constants such as
            // FLOAT_VEC4 (35666) from the table above.
            void ActiveInfoTypeGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(WebGLDataReceiver<ActiveInfoObject>(*context, &ActiveInfoClassTag)->type);
            }

            void ActiveInfoNameGetter(javascript::Value* out, javascript::CallContext* context)
            {
                // Kept in a local because the receiver check has to succeed before the name is
                // viewed and turned into a script string.
                ActiveInfoObject* info = WebGLDataReceiver<ActiveInfoObject>(*context, &ActiveInfoClassTag);
                *out = StringValue(context->runtime, info->name.View());
            }

            // Like its two siblings below, this reads a number stored in the
            // PrecisionFormatObject. The tag passed is PrecisionFormatClassTag, so an active info
            // object as receiver is refused with a TypeError.
            void PrecisionRangeMinGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(
                    WebGLDataReceiver<PrecisionFormatObject>(*context, &PrecisionFormatClassTag)->rangeMin);
            }

            // Differs from the rangeMin getter in the field it reads; the receiver check is
            // repeated because each accessor can be called on its own.
            void PrecisionRangeMaxGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(
                    WebGLDataReceiver<PrecisionFormatObject>(*context, &PrecisionFormatClassTag)->rangeMax);
            }

            // Third of the read-only number getters on the precision format prototype, under the
            // script name "precision".
            void PrecisionPrecisionGetter(javascript::Value* out, javascript::CallContext* context)
            {
                *out = javascript::Value::Number(
                    WebGLDataReceiver<PrecisionFormatObject>(*context, &PrecisionFormatClassTag)->precision);
            }

            // ---- WEBGL_lose_context

            void LoseContext(const GLCall& call, webgl::Context& live)
            {
                // The context records INVALID_OPERATION itself when it is already lost.
                if (!live.LoseContext())
                    return;
                // A new loss starts with no permission to restore. Until restorable is set again,
                // RestoreContext answers with INVALID_OPERATION, so calling restoreContext
                // straight after loseContext does not bring the context back.
                call.object->restorable = 0;
                // Clearing this disarms a restore task still in the queue, because
                // RestoreLostContext returns at once when it finds restorePending at 0.
                call.object->restorePending = 0;
                // Queued last, after the context is lost and both flags are reset, so the task
                // finds the state of this loss and not of an earlier one.
                QueueContextLostTask(call);
            }

            // ---- the extensions' constants, on their interfaces' prototypes

            struct ExtensionConstantRow
            {
                // Offset from FirstExtensionInterface, giving the interface whose prototype
                // receives the constant. It is the same numbering that the ExtensionMethod rows in
                // InstallWebGL use: 16 is the vertex array extension in both places.
                uint8_t index;
                const char* name;
                int64_t value;
            };

            // Several rows may carry the same index, and the same constant may appear under two of
            // them: UNSIGNED_NORMALIZED_EXT is listed for 3 and for 17, because each extension
            // object exposes its own copy. The indexes must keep step with the order of the
            // extension interfaces; a shifted number would put the constant on another extension's
            // prototype without any error.
            const ExtensionConstantRow ExtensionConstants[] = {
                {0, "VERTEX_ATTRIB_ARRAY_DIVISOR_ANGLE", 35070},
                {1, "MIN_EXT", 32775},
                {1, "MAX_EXT", 32776},
                {3, "RGBA16F_EXT", 34842},
                {3, "RGB16F_EXT", 34843},
                {3, "FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE_EXT", 33297},
                {3, "UNSIGNED_NORMALIZED_EXT", 35863},
                {7, "SRGB_EXT", 35904},
                {7, "SRGB_ALPHA_EXT", 35906},
                {7, "SRGB8_ALPHA8_EXT", 35907},
                {7, "FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING_EXT", 33296},
                {8, "TEXTURE_MAX_ANISOTROPY_EXT", 34046},
                {8, "MAX_TEXTURE_MAX_ANISOTROPY_EXT", 34047},
                {11, "FRAGMENT_SHADER_DERIVATIVE_HINT_OES", 35723},
                {14, "HALF_FLOAT_OES", 36193},
                {16, "VERTEX_ARRAY_BINDING_OES", 34229},
                {17, "RGBA32F_EXT", 34836},
                {17, "FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE_EXT", 33297},
                {17, "UNSIGNED_NORMALIZED_EXT", 35863},
                {18, "COMPRESSED_RGB_S3TC_DXT1_EXT", 33776},
                {18, "COMPRESSED_RGBA_S3TC_DXT1_EXT", 33777},
                {18, "COMPRESSED_RGBA_S3TC_DXT3_EXT", 33778},
                {18, "COMPRESSED_RGBA_S3TC_DXT5_EXT", 33779},
                {19, "COMPRESSED_SRGB_S3TC_DXT1_EXT", 35916},
                {19, "COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT", 35917},
                {19, "COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT", 35918},
                {19, "COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", 35919},
                {20, "UNMASKED_VENDOR_WEBGL", 37445},
                {20, "UNMASKED_RENDERER_WEBGL", 37446},
                {22, "UNSIGNED_INT_24_8_WEBGL", 34042},
                {25, "COMPLETION_STATUS_KHR", 37297},
            };

            // Unlike the WebGL 1 constants, these go on the prototypes and not on a constructor.
            // InterfacePrototype must already be able to find the extension interfaces of this
            // window when this runs.
            void DefineExtensionConstants(ScriptWindow& window)
            {
                // The prototype is looked up anew for every row, so rows need not be grouped by
                // index. A null prototype skips that row and the loop goes on.
                for (const ExtensionConstantRow& row : ExtensionConstants)
                    if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + row.index))
                        prototype->DefineDataProperty(row.name, javascript::Value::Number(double(row.value)),
                                                      javascript::PropertyAttribute::Enumerable);
                // WEBGL_draw_buffers: the sixteen attachments, the sixteen draw buffers, then the two limits.
                if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + 23))
                {
                    // Big enough for the longest name built here: "COLOR_ATTACHMENT15_WEBGL" has
                    // 24 characters and needs 25 bytes with its terminator.
                    char name[32];
                    // The numbers are consecutive, so they are computed instead of listed: i = 0
                    // gives 36064, the same as COLOR_ATTACHMENT0 in the WebGL 1 table, and i = 15
                    // gives 36079.
                    for (int i = 0; i < 16; ++i)
                    {
                        std::snprintf(name, sizeof name, "COLOR_ATTACHMENT%d_WEBGL", i);
                        // The attributes match those of the table constants, so generated names
                        // are as read-only as listed ones.
                        prototype->DefineDataProperty(name, javascript::Value::Number(36064 + i),
                                                      javascript::PropertyAttribute::Enumerable);
                    }
                    // Same scheme with another base: DRAW_BUFFER0_WEBGL is 34853 and
                    // DRAW_BUFFER15_WEBGL is 34853 + 15 = 34868.
                    for (int i = 0; i < 16; ++i)
                    {
                        std::snprintf(name, sizeof name, "DRAW_BUFFER%d_WEBGL", i);
                        prototype->DefineDataProperty(name, javascript::Value::Number(34853 + i),
                                                      javascript::PropertyAttribute::Enumerable);
                    }
                    // The limit's number lies just below its range, 36063 before 36064, so it is
                    // not part of the loop. This is the enum to query with, not the limit itself.
                    prototype->DefineDataProperty("MAX_COLOR_ATTACHMENTS_WEBGL", javascript::Value::Number(36063),
                                                  javascript::PropertyAttribute::Enumerable);
                    // Likewise 34852, one below DRAW_BUFFER0_WEBGL.
                    prototype->DefineDataProperty("MAX_DRAW_BUFFERS_WEBGL", javascript::Value::Number(34852),
                                                  javascript::PropertyAttribute::Enumerable);
                }
            }

            // The context behind an extension object when the object is live: its context not lost and
            // the one it was made for (objects of a context before its restore are inert).
            webgl::Context* LiveExtensionContext(const GLCall& call) noexcept
            {
                // Extension objects can outlive the state they were created for, since script may
                // hold on to them. The extension methods below call this first and treat null as
                // "do nothing" or "answer empty"; loseContext and restoreContext do not use it,
                // because they have to work across a loss.
                webgl::Context* live = call.Context();
                // The null test must come first, since S() is reached through the pointer. The
                // number test catches what the lost flag cannot: an extension made for state 5
                // still says contextNumber 5 when the restored context is state 6 and no longer
                // lost, so it stays inert.
                if (live == nullptr || live->S().lost || live->S().id != call.extension->contextNumber)
                    return nullptr;
                // The result is the context itself, not a copy, so calls through the extension
                // change the same state as calls on the rendering context.
                return live;
            }

            // ---- ANGLE_instanced_arrays

            void AngleDrawArraysInstanced(const GLCall& call, GLenum mode, GLint first, GLsizei count, GLsizei instances)
            {
                // On a lost context or a stale extension the draw is dropped without recording an
                // error. Validation of mode, first and the counts is left to the context.
                if (webgl::Context* live = LiveExtensionContext(call))
                    live->DrawArraysInstanced(mode, first, count, instances);
            }

            // The offset is a GLintptr because it is a byte position in the bound element array
            // buffer, as in drawElements, and not an index count.
            void AngleDrawElementsInstanced(const GLCall& call, GLenum mode, GLsizei count, GLenum type, GLintptr offset,
                                            GLsizei instances)
            {
                // The arguments are passed on in the context's order, where type and offset come
                // before the instance count.
                if (webgl::Context* live = LiveExtensionContext(call))
                    live->DrawElementsInstanced(mode, count, type, offset, instances);
            }

            // Writes the divisor into the vertex array that is current now, so it belongs to that
            // array and changes when another one is bound.
            void AngleVertexAttribDivisor(const GLCall& call, GLuint index, GLuint divisor)
            {
                webgl::Context* live = LiveExtensionContext(call);
                if (live == nullptr)
                    return;
                // The array is fetched from the state at each call, because bindVertexArrayOES can
                // replace it between two calls.
                webgl::VertexArray* array = live->S().vertexArray.Get();
                // The index is unsigned, so a negative number from script cannot arrive as a
                // negative index; it is either below the bound or refused. Index 15 is the highest
                // accepted, and only if the array has that many attributes. The null test stands
                // before Count() because that call needs an array.
                if (index >= 16 || array == nullptr || index >= array->attributes.Count())
                    live->S().SetError(0x0501); // INVALID_VALUE
                else
                    array->attributes[index].divisor = divisor;
            }

            // ---- OES_vertex_array_object

            core::RCPtr<webgl::VertexArray> OesCreateVertexArray(const GLCall& call, webgl::Context& current)
            {
                // A lost context, or a stale extension, makes an object that is dead from the start.
                const bool live = LiveExtensionContext(call) != nullptr;
                // The id comes from the current state, which is available even when the extension
                // is not live. Returning a dead object instead of null means script gets an object
                // either way, as WebGL code that does not check for loss expects.
                return core::MakeRCPtr<webgl::VertexArray>(current.S().id, !live);
            }

            // Deleting through a stale extension does nothing; in particular it does not touch the
            // restored context, whose arrays belong to a newer state.
            void OesDeleteVertexArray(const GLCall& call, webgl::VertexArray* array)
            {
                // A null array is passed on as it is, so how null is treated is decided in the
                // context's DeleteVertexArray.
                if (webgl::Context* live = LiveExtensionContext(call))
                    live->DeleteVertexArray(array);
            }

            // Answers false, and records no error, for null, for an array of another context and
            // for a deleted one.
            bool OesIsVertexArray(const GLCall& call, webgl::VertexArray* array)
            {
                webgl::Context* live = LiveExtensionContext(call);
                // The tests run from left to right and each protects the next: Owns needs a live
                // context, and the array's fields need a non-null array. everBound is part of the
                // answer because in OpenGL a created name becomes a vertex array object when it is
                // first bound, so an array fresh from createVertexArrayOES gives false.
                return live != nullptr && array != nullptr && live->S().Owns(array) && !array->deleted &&
                       array->everBound;
            }

            // Null is a meaningful argument here: in this extension binding null selects the
            // default vertex array. It therefore goes through to the context and is not filtered
            // out.
            void OesBindVertexArray(const GLCall& call, webgl::VertexArray* array)
            {
                if (webgl::Context* live = LiveExtensionContext(call))
                    live->BindVertexArray(array);
            }

            // ---- WEBGL_draw_buffers

            void DrawBuffersWebGL(const GLCall& call, const UintSequence& buffers)
            {
                // Data and count are handed over together, so an empty sequence arrives as a count
                // of 0 and is judged by the context, not here.
                if (webgl::Context* live = LiveExtensionContext(call))
                    live->DrawBuffers(buffers.Data(), buffers.Count());
            }

            // ---- WEBGL_debug_shaders

            javascript::Value GetTranslatedShaderSource(const GLCall& call, webgl::Shader& shader)
            {
                // An extension of a context lost or restored since it was made answers nothing.
                webgl::Context* live = LiveExtensionContext(call);
                // An empty string and not null, so that script can treat the result as text
                // without a check.
                if (live == nullptr)
                    return StringValue(call.runtime, "");
                // The local owns the characters that View() refers to below, so it has to exist
                // until StringValue has made the script string.
                const core::String text = live->GetTranslatedShaderSource(&shader);
                return StringValue(call.runtime, text.View());
            }

            // The restore task: a new State in the same holder, the restored event at the canvas.
            void RestoreLostContext(ScriptEngine* engine, ScriptWindow* window, webgl_binding::ContextObject* object)
            {
                // The flag is the token of a pending request. If LoseContext reset it after the
                // task was queued, this task has nothing left to do.
                if (object->restorePending == 0)
                    return;
                // GetContext() can give null, and a context that is no longer lost needs no
                // restore, so both cases end here before any state is replaced.
                webgl::Context* live = object->GetContext();
                if (live == nullptr || !live->S().lost)
                    return;
                // Both flags are cleared before the restored event fires. A listener may call
                // loseContext or restoreContext itself, and clearing them afterwards would wipe
                // out what it set.
                object->restorePending = 0;
                object->restorable = 0;
                // Must come before the event, since listeners of webglcontextrestored usually
                // recreate their buffers, textures and programs at once and need a working context
                // for that.
                live->RestoreContext();
                // Empties the cached extension objects, which carry the number of the old state
                // and would be refused by LiveExtensionContext. With the slots undefined, the old
                // objects are no longer handed out from here.
                for (uint32_t i = 0; i < ExtensionSlots; ++i)
                    if (i != LoseContextExtension)
                        object->extensions[i] = javascript::Value();
                // Without a canvas object there is nowhere to send the event. The restore itself
                // is complete at this point, so returning here skips the notification alone.
                if (!object->canvas.IsObject())
                    return;
                FireContextEvent(engine, *window, object, "webglcontextrestored", false);
            }

            // Does not restore anything itself: it checks the request, marks it as pending and
            // queues RestoreLostContext. The context is therefore still lost when restoreContext
            // returns to script.
            void RestoreContext(const GLCall& call, webgl::Context& live)
            {
                // Two refusals share one error: the context is not lost, or it is lost but
                // restorable has not been set since the loss.
                if (!live.S().lost || call.object->restorable == 0)
                {
                    // As with getError in OpenGL, the first error stays until it is read: if
                    // 0x0501 is already recorded, this refusal does not replace it.
                    if (live.S().error == 0)
                        live.S().error = 0x0502; // INVALID_OPERATION, recorded also on the lost context
                    return;
                }
                // A second call before the task has run is accepted silently, so two calls in a
                // row lead to one restore and one event.
                if (call.object->restorePending != 0)
                    return;
                // Set before the task is queued, because RestoreLostContext does nothing unless it
                // finds this flag.
                call.object->restorePending = 1;
                ScriptEngine* engine = ScriptEngineOf(*call.call);
                ScriptWindow* window = CurrentWindowOf(call.runtime);
                // Both are needed to queue the task: the engine owns the queue and the window says
                // where the task belongs.
                if (engine == nullptr || window == nullptr)
                    call.runtime->ThrowTypeError("The document of the window is gone");
                // The task runs after this method and its GLCall reference are gone, so the
                // closure takes a handle to the context object and not the call. Script may have
                // dropped its last reference to the object by then.
                javascript::CellRef held(call.object);
                // Queued and not run directly, so that script running now sees no change of state
                // halfway through, and the restored event arrives in a turn of its own.
                engine->QueueTask(window, [engine, window, held]() {
                    RestoreLostContext(engine, window, held.As<webgl_binding::ContextObject>());
                });
            }

            // getContext's WebGL ids: "webgl" and "experimental-webgl" give version 0, "webgl2" 1.
            void WebGLCanvasGetContext(javascript::Value* out, javascript::CallContext* context, dom::Element* canvas,
                                       bool webgl2, const javascript::Value& options)
            {
                *out = canvas == nullptr ? javascript::Value::Null()
                                         : GetCanvasWebGLContext(context, *canvas, webgl2 ? 1 : 0, options);
            }

            // The second canvas hook, for callers that already have a surface. It skips the
            // wrapper's cached slot, so each successful call makes a new context object; any
            // caching is up to the caller.
            void WebGLCanvasMakeContext(javascript::Value* out, javascript::CallContext* context,
                                        canvas::CanvasSurface* surface, const javascript::Value& canvasValue,
                                        bool webgl2, const javascript::Value& options)
            {
                *out = CreateWebGLContext(context, surface, canvasValue, webgl2 ? 1 : 0, options);
            }

            // The event a failed creation fires at the canvas before getContext returns null.
            void FireCreationError(javascript::CallContext* call, const javascript::Value& canvas)
            {
                // This comes before the test of the canvas value, so a call with no current window
                // throws even when there would be no target for the event.
                ScriptWindow& window = CurrentWindowOrThrow(*call);
                // The event is dispatched at the canvas object. Without one the failure is told by
                // the null result alone.
                if (!canvas.IsObject())
                    return;
                ScriptEngine* engine = ScriptEngineOf(*call);
                // A missing engine is not an error here: the event is left out and
                // CreateWebGLContext still returns null.
                if (engine == nullptr)
                    return;
                const javascript::Value event = engine->MakeEventObject(window, EventKind::WebGLContextEvent,
                                                                        "webglcontextcreationerror", false, false);
                // The record is filled in before dispatch, because listeners run during
                // DispatchEvent and read statusMessage there.
                if (EventObject* record = AsEventObject(event))
                {
                    // Marks the event as coming from the browser, so isTrusted tells it apart from
                    // one that page script constructed and dispatched.
                    record->record.isTrusted = true;
                    record->record.statusMessage = StringValue(call->runtime, CreationErrorMessage);
                }
                // Listeners run here, inside the getContext call, and may themselves use the
                // canvas. The caller does nothing afterwards except return null.
                engine->DispatchEvent(static_cast<javascript::Object*>(canvas.AsCell()),
                                      static_cast<javascript::Object*>(event.AsCell()));
            }
        }
    }

    // Works in two steps: first give the surface a native context if it has none of any kind, then
    // wrap whatever WebGL context the surface holds in a new script object. The second step also
    // serves a surface that had its context before this call, in which case the attributes passed
    // now have no effect on it. A result of null means that the creation error event has been
    // handled first.
    javascript::Value CreateWebGLContext(javascript::CallContext* call, canvas::CanvasSurface* surface,
                                         const javascript::Value& canvas, uint8_t version,
                                         const javascript::Value& attributes)
    {
        using namespace webgl_binding;
        // Starts with the defaults of ContextAttributes; ReadContextAttributes gets it together
        // with the script value to fill in. This is done before any test of the surface, so it
        // happens for calls that fail too.
        webgl::ContextAttributes record;
        ReadContextAttributes(call, attributes, record);
        // A surface has one kind of context for good: one with a 2D context is never given a WebGL
        // one here, and an existing WebGL context is not replaced.
        if (surface != nullptr && !surface->context2D && !surface->webgl)
        {
            // Without a shared GPU device no context is built, surface->webgl stays empty and the
            // call ends in the creation error below.
            if (webgl::Device::Shared() != nullptr)
            {
                // Built in a local holder first, so the surface does not see a context whose
                // drawing buffer may still fail.
                core::Ptr<webgl::Context> holder = core::MakePtr<webgl::Context>();
                holder->Create(surface, version != 0, record);
                // Needs the state that Create sets up. Success is read from colorBuffer on the
                // next line.
                holder->S().AllocateDrawingBuffer();
                // If there is no color buffer, the holder is destroyed at the end of this block
                // and the surface stays without a context, so a later getContext can try again.
                if (holder->S().colorBuffer)
                {
                    // The cast is a move written out: ownership goes to the surface, and holder
                    // must not be used after this line.
                    surface->webgl = static_cast<core::Ptr<webgl::Context>&&>(holder);
                    if (!record.alpha)
                    {
                        // With alpha: false the canvas is shown without transparency. The flag is
                        // set before Clear(), so the clear already runs on a surface marked as
                        // opaque.
                        surface->opaque = 1;
                        surface->Clear();
                    }
                }
            }
        }
        // Tested again and not joined with the branch above, because the context may have been
        // made just now or by an earlier call.
        if (surface != nullptr && surface->webgl)
        {
            webgl::Context* context = static_cast<webgl::Context*>(surface->webgl.Get());
            // The state is tested before S() reads it. A version mismatch fails: with a WebGL 1
            // context on the surface, version 1 gives webgl2 == false against version != 0 ==
            // true, so no object is made and null is returned.
            if (context->GetState() != nullptr && context->S().webgl2 == (version != 0))
            {
                javascript::Runtime* runtime = call->runtime;
                // The prototype number follows the version: RenderingContextInterface for version
                // 0 and the next one for version 1, the same two that InstallWebGL fills. The
                // object also receives the canvas value, which is where the lost and restored
                // events are sent.
                webgl_binding::ContextObject* object = runtime->GetHeap().NewCell<webgl_binding::ContextObject>(
                    runtime, webgl_binding::CurrentPrototype(runtime, RenderingContextInterface + (version != 0 ? 1 : 0)), surface,
                    canvas, version);
                return javascript::Value::FromCell(object);
            }
        }
        // All failures meet here: no surface, a surface with a 2D context, no device, no drawing
        // buffer, or a context of the other version.
        webgl_install::FireCreationError(call, canvas);
        return javascript::Value::Null();
    }

    // Gives the same object for repeated calls, so that canvas.getContext("webgl") ===
    // canvas.getContext("webgl") holds. The cache is a slot on the canvas's script wrapper, not on
    // the surface.
    javascript::Value GetCanvasWebGLContext(javascript::CallContext* call, dom::Element& element, uint8_t version,
                                            const javascript::Value& attributes)
    {
        using namespace webgl_binding;
        const javascript::Value& receiver = *call->thisValue;
        NodeWrapper* wrapper = nullptr;
        // The same chain of checks as in WebGLDataReceiver, but a receiver that is no node wrapper
        // is not an error: the wrapper stays null, and the call goes on without a cache.
        if (receiver.IsObject() && receiver.AsCell()->GetCellKind() == javascript::CellKind::Object &&
            static_cast<javascript::Object*>(receiver.AsCell())->Extension() == &NodeWrapper::ClassTag)
            wrapper = static_cast<NodeWrapper*>(receiver.AsCell());
        if (wrapper != nullptr)
        {
            const javascript::Value& cached = wrapper->CachedSlot(CachedSlotKind::Context);
            // Undefined means that no context has been stored yet; any other value decides the
            // result right here.
            if (!cached.IsUndefined())
            {
                // The cached object is returned only if it is a WebGL context of the requested
                // version. The class tag must be confirmed before the cast that reads version.
                if (cached.IsObject() && cached.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                    static_cast<javascript::Object*>(cached.AsCell())->Extension() == &ContextClassTag &&
                    static_cast<webgl_binding::ContextObject*>(cached.AsCell())->version == version)
                    return cached;
                // The canvas already has a context of another kind: asking for "webgl2" after
                // "webgl" comes to this line. It returns null without firing a creation error,
                // since no creation was attempted.
                return javascript::Value::Null();
            }
        }
        // The surface comes from the element, while the receiver is passed on as the canvas value,
        // so that events reach the object script called getContext on.
        javascript::Value result =
            CreateWebGLContext(call, canvas::GetCanvasSurface(element), receiver, version, attributes);
        // A null result is not stored. If it were, the slot would no longer be undefined and every
        // later call would fail, even once a device is available.
        if (wrapper != nullptr && !result.IsNull())
            wrapper->SetCachedSlot(CachedSlotKind::Context, result);
        return result;
    }

    // Fills in interfaces whose prototypes InterfacePrototype can already supply for this window,
    // so it has to run after they are set up. Each block skips a missing prototype without
    // affecting the others.
    void InstallWebGL(javascript::Runtime* runtime, ScriptWindow& window)
    {
        using namespace webgl_binding;
        using namespace webgl_install;
        // Taken from the array itself, so rows can be added or removed without keeping a count.
        constexpr uint64_t ConstantCount = sizeof(WebGL1Constants) / sizeof(WebGL1Constants[0]);
        // Connects the canvas code to this file's two entry functions. The hooks take no window,
        // and installing a second window stores the same two pointers again.
        SetCanvasWebGLHooks(CanvasWebGLHooks{&WebGLCanvasGetContext, &WebGLCanvasMakeContext});
        // Both rendering context prototypes get the full WebGL 1 set: version 0 is the first
        // interface number and version 1 the one after it. WebGL 2 thus repeats these members
        // instead of inheriting them from the WebGL 1 prototype.
        for (uint32_t version = 0; version < 2; ++version)
        {
            javascript::Object* prototype = InterfacePrototype(window, RenderingContextInterface + version);
            if (prototype == nullptr)
                continue;
            javascript::Value constructor;
            // The interface object is found through the prototype's own link, so that link must be
            // in place before the constants are defined.
            prototype->GetByName(constructor, "constructor");
            DefineWebGLConstants(runtime, prototype, constructor, WebGL1Constants, ConstantCount);
            DefineContextAttributeMembers(runtime, prototype);
            DefineStateAndBufferMembers(runtime, prototype);
            DefineTextureAndPixelMembers(runtime, prototype);
            DefineProgramAndDrawMembers(runtime, prototype);
        }
        // What WebGL 2 adds goes on the second prototype alone, after the shared members from the
        // loop, so "webgl" contexts do not show it.
        if (javascript::Object* prototype = InterfacePrototype(window, RenderingContextInterface + 1))
        {
            javascript::Value constructor;
            prototype->GetByName(constructor, "constructor");
            DefineWebGL2Constants(prototype, constructor);
            DefineWebGL2Members(runtime, prototype);
        }
        // The one accessor here with a setter, so label is the one property in this group that
        // script can assign.
        if (javascript::Object* prototype = InterfacePrototype(window, ObjectInterface))
            runtime->DefineNativeAccessor(prototype, "label", &WebGLObjectLabelGetter, &WebGLObjectLabelSetter,
                                          WebGLAccessorAttributes, nullptr);
        // The three getters are given null as their setter, and each of them checks for
        // ActiveInfoClassTag itself.
        if (javascript::Object* prototype = InterfacePrototype(window, ActiveInfoInterface))
        {
            runtime->DefineNativeAccessor(prototype, "size", &ActiveInfoSizeGetter, nullptr, WebGLAccessorAttributes,
                                          nullptr);
            runtime->DefineNativeAccessor(prototype, "type", &ActiveInfoTypeGetter, nullptr, WebGLAccessorAttributes,
                                          nullptr);
            runtime->DefineNativeAccessor(prototype, "name", &ActiveInfoNameGetter, nullptr, WebGLAccessorAttributes,
                                          nullptr);
        }
        // Same arrangement as for the active info, with getters that check for
        // PrecisionFormatClassTag.
        if (javascript::Object* prototype = InterfacePrototype(window, PrecisionFormatInterface))
        {
            runtime->DefineNativeAccessor(prototype, "rangeMin", &PrecisionRangeMinGetter, nullptr,
                                          WebGLAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "rangeMax", &PrecisionRangeMaxGetter, nullptr,
                                          WebGLAccessorAttributes, nullptr);
            runtime->DefineNativeAccessor(prototype, "precision", &PrecisionPrecisionGetter, nullptr,
                                          WebGLAccessorAttributes, nullptr);
        }
        DefineExtensionConstants(window);
        // Each row names the extension's index, the script name, the number of arguments and the
        // handler. That number matches the handler's parameters after the leading GLCall: mode,
        // first, count and instances make 4.
        static constexpr MethodRow angleInstancedArrays[] = {
            ExtensionMethod<0, "drawArraysInstancedANGLE", 4, AngleDrawArraysInstanced>,
            ExtensionMethod<0, "drawElementsInstancedANGLE", 5, AngleDrawElementsInstanced>,
            ExtensionMethod<0, "vertexAttribDivisorANGLE", 2, AngleVertexAttribDivisor>,
        };
        // The create handler takes no script argument, hence 0; its second parameter is the
        // current context, which is supplied by the binding and does not count.
        static constexpr MethodRow oesVertexArrayObject[] = {
            ExtensionMethod<16, "createVertexArrayOES", 0, OesCreateVertexArray>,
            ExtensionMethod<16, "deleteVertexArrayOES", 1, OesDeleteVertexArray>,
            ExtensionMethod<16, "isVertexArrayOES", 1, OesIsVertexArray>,
            ExtensionMethod<16, "bindVertexArrayOES", 1, OesBindVertexArray>,
        };
        // One argument, the whole sequence of draw buffers, and not one argument for each buffer.
        static constexpr MethodRow webglDrawBuffers[] = {
            ExtensionMethod<23, "drawBuffersWEBGL", 1, DrawBuffersWebGL>,
        };
        // Index 21 has a method but no row in ExtensionConstants, so its prototype gets nothing
        // from DefineExtensionConstants.
        static constexpr MethodRow webglDebugShaders[] = {
            ExtensionMethod<21, "getTranslatedShaderSource", 1, GetTranslatedShaderSource>,
        };
        // Uses the named LoseContextExtension index, the same one RestoreLostContext spares when
        // it empties the extension slots; the two must stay in agreement.
        static constexpr MethodRow webglLoseContext[] = {
            ExtensionMethod<LoseContextExtension, "loseContext", 0, LoseContext>,
            ExtensionMethod<LoseContextExtension, "restoreContext", 0, RestoreContext>,
        };
        // The index appears twice for each extension, in the rows above and in this lookup, and
        // both must be the same. Otherwise the methods would sit on one extension's prototype
        // while being declared for another.
        if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + 0))
            DefineMethods(runtime, prototype, angleInstancedArrays);
        if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + 16))
            DefineMethods(runtime, prototype, oesVertexArrayObject);
        if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + 23))
            DefineMethods(runtime, prototype, webglDrawBuffers);
        if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + 21))
            DefineMethods(runtime, prototype, webglDebugShaders);
        // These are installed like the other extensions, but they are the two that remain usable
        // when the context is lost, which is what restoreContext depends on.
        if (javascript::Object* prototype = InterfacePrototype(window, FirstExtensionInterface + LoseContextExtension))
            DefineMethods(runtime, prototype, webglLoseContext);
    }
}
