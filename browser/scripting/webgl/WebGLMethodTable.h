#pragma once

// The table that drives the WebGL methods: each row is a method's name, its `length` and the call
// that does its steps, a plain function whose parameter types are the method's IDL argument kinds
// and whose return type is its result kind. One generic routine (Dispatch) does for every row
// what each method did by hand: the receiver check, the argument count, the conversion of each
// argument by its kind, left to right (a conversion that throws stops the rest), the call, and the
// conversion of its result.
//
// The call's parameters:
// - first, any of `const GLCall&` (the call itself), `webgl::Context&` (the call is made only when
//   the surface has a context; otherwise the result is the kind's default) and `State&` (made only
//   while that context is not lost), in this order;
// - then one per IDL argument: GLenum, GLuint, GLbitfield (ToUint32), GLint, GLsizei (ToInt32),
//   GLfloat (ToNumber, to float), GLboolean (ToBoolean), GLintptr, GLsizeiptr, GLint64 (long long),
//   DOMString (core::String), a WebGL object class `T*` (nullable) or `T&` (not), a uniform
//   location `webgl::UniformLocation*` or `&`, the lists FloatSpan, IntSpan, UintSpan
//   (Float32List, Int32List, Uint32List), the sequences StringSequence and UintSequence
//   (sequence<DOMString>, sequence<GLuint>), ArrayBufferView and `const javascript::Value&` (any).
// The result: void (undefined), bool, GLint/GLuint/double (a number), a webgl::Value (a query
// answer), an object of a WebGL class (its wrapper, null for none) or a javascript::Value as is.
// A call that is skipped for want of a context gives undefined, false or null.
//
// Methods whose steps are truly special (overloads chosen by the argument count or type, the
// read-backs) keep hand-written callbacks in the same table; they convert with the same
// converters (ArgKind<T>::Read, i.e. ArgUint, ArgInt, ...).
//
// Nothing here allocates or looks a name up per call: the name is a template argument.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/webgl/WebGLBindingSupport.h"
#include "browser/webgl/Context.h"
#include "browser/webgl/Objects.h"
#include "browser/webgl/Value.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Runtime.h"

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace browser::scripting::webgl_binding
{
    using State = webgl::Context::State;

    // The IDL argument kinds, as the calls' parameter types.
    using GLenum = uint32_t;
    using GLuint = uint32_t;
    using GLbitfield = uint32_t;
    using GLint = int32_t;
    using GLsizei = int32_t;
    using GLfloat = float;
    using GLboolean = bool;
    using GLintptr = int64_t;
    using GLsizeiptr = int64_t;
    using GLint64 = int64_t;
    using DOMString = core::String;
    using StringSequence = core::Array<core::String>;
    using UintSequence = core::Array<uint32_t>;

    // ---- argument kinds

    template <typename T>
    struct ArgKind;

    // The numeric and boolean kinds: the value as the converter gives it.
    template <typename T, T (*Convert)(const GLCall&, uint64_t)>
    struct ScalarArgKind
    {
        using Stored = T;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { out = Convert(call, index); }
        static T Get(Stored& stored) noexcept { return stored; }
    };

    template <>
    struct ArgKind<uint32_t> : ScalarArgKind<uint32_t, ArgUint>
    {
    };
    template <>
    struct ArgKind<int32_t> : ScalarArgKind<int32_t, ArgInt>
    {
    };
    // A number converts in place (the usual case: uniform and vertex values); others through ToNumber.
    template <>
    struct ArgKind<float> : ScalarArgKind<float, ArgFloat>
    {
        static void Read(const GLCall& call, uint64_t index, Stored& out)
        {
            const javascript::Value& value = call.Argument(index);
            out = value.IsNumber() ? static_cast<float>(value.AsNumber()) : ArgFloat(call, index);
        }
    };
    template <>
    struct ArgKind<bool> : ScalarArgKind<bool, ArgBool>
    {
    };
    template <>
    struct ArgKind<int64_t> : ScalarArgKind<int64_t, ArgLongLong>
    {
    };

    template <>
    struct ArgKind<core::String>
    {
        using Stored = core::String;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { out = ArgString(call, index); }
        // Moved into a by-value parameter, bound to a const reference one.
        static core::String&& Get(Stored& stored) noexcept { return static_cast<core::String&&>(stored); }
    };

    template <>
    struct ArgKind<const core::String&> : ArgKind<core::String>
    {
    };

    template <>
    struct ArgKind<const javascript::Value&>
    {
        using Stored = const javascript::Value*;
        static void Read(const GLCall& call, uint64_t index, Stored& out) noexcept { out = &call.Argument(index); }
        static const javascript::Value& Get(Stored& stored) noexcept { return *stored; }
    };

    // Float32List, Int32List and Uint32List: a typed array of the kind in place, else the sequence
    // read into the span's scratch.
    template <typename Span, void (*Reader)(const GLCall&, uint64_t, Span&)>
    struct ListArgKind
    {
        using Stored = Span;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { Reader(call, index, out); }
        static const Span& Get(Stored& stored) noexcept { return stored; }
    };

    template <>
    struct ArgKind<const FloatSpan&> : ListArgKind<FloatSpan, ReadFloat32List>
    {
    };
    template <>
    struct ArgKind<const IntSpan&> : ListArgKind<IntSpan, ReadInt32List>
    {
    };
    template <>
    struct ArgKind<const UintSpan&> : ListArgKind<UintSpan, ReadUint32List>
    {
    };

    // An ArrayBufferView argument (a typed array or a DataView), else the parameter-type TypeError.
    struct ArrayBufferView
    {
        const javascript::Value* value = nullptr;
        const javascript::Value& operator*() const noexcept { return *value; }
    };

    template <>
    struct ArgKind<ArrayBufferView>
    {
        using Stored = ArrayBufferView;
        static void Read(const GLCall& call, uint64_t index, Stored& out)
        {
            out.value = &call.Argument(index);
            if (!IsArrayBufferView(*out.value))
                ThrowGLParameterType(call, index, "ArrayBufferView");
        }
        static ArrayBufferView Get(Stored& stored) noexcept { return stored; }
    };

    // sequence<DOMString>, moved into a by-value parameter.
    template <>
    struct ArgKind<core::Array<core::String>>
    {
        using Stored = core::Array<core::String>;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { ReadStringSequence(call, index, out); }
        static Stored&& Get(Stored& stored) noexcept { return static_cast<Stored&&>(stored); }
    };

    template <>
    struct ArgKind<const core::Array<core::String>&> : ArgKind<core::Array<core::String>>
    {
    };

    // sequence<GLuint>.
    template <>
    struct ArgKind<const core::Array<uint32_t>&>
    {
        using Stored = core::Array<uint32_t>;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { ReadUint32Sequence(call, index, out); }
        static const Stored& Get(Stored& stored) noexcept { return stored; }
    };

    // The object kind of a WebGL object class (what webgl::Object::Kind answers).
    template <typename T>
    constexpr uint8_t ObjectKindOf = 0xFF;
    template <> constexpr uint8_t ObjectKindOf<webgl::Buffer> = uint8_t(webgl::ObjectKind::Buffer);
    template <> constexpr uint8_t ObjectKindOf<webgl::Texture> = uint8_t(webgl::ObjectKind::Texture);
    template <> constexpr uint8_t ObjectKindOf<webgl::Renderbuffer> = uint8_t(webgl::ObjectKind::Renderbuffer);
    template <> constexpr uint8_t ObjectKindOf<webgl::Framebuffer> = uint8_t(webgl::ObjectKind::Framebuffer);
    template <> constexpr uint8_t ObjectKindOf<webgl::Shader> = uint8_t(webgl::ObjectKind::Shader);
    template <> constexpr uint8_t ObjectKindOf<webgl::Program> = uint8_t(webgl::ObjectKind::Program);
    template <> constexpr uint8_t ObjectKindOf<webgl::VertexArray> = uint8_t(webgl::ObjectKind::VertexArray);
    template <> constexpr uint8_t ObjectKindOf<webgl::Query> = uint8_t(webgl::ObjectKind::Query);
    template <> constexpr uint8_t ObjectKindOf<webgl::Sampler> = uint8_t(webgl::ObjectKind::Sampler);
    template <> constexpr uint8_t ObjectKindOf<webgl::Sync> = uint8_t(webgl::ObjectKind::Sync);
    template <>
    constexpr uint8_t ObjectKindOf<webgl::TransformFeedback> = uint8_t(webgl::ObjectKind::TransformFeedback);

    // WebGLX? and WebGLX.
    template <typename T>
        requires(ObjectKindOf<T> != 0xFF)
    struct ArgKind<T*>
    {
        using Stored = T*;
        static void Read(const GLCall& call, uint64_t index, Stored& out)
        {
            out = ArgObjectOf<T>(call, index, ObjectKindOf<T>, true);
        }
        static T* Get(Stored& stored) noexcept { return stored; }
    };

    template <typename T>
        requires(ObjectKindOf<T> != 0xFF)
    struct ArgKind<T&>
    {
        using Stored = T*;
        static void Read(const GLCall& call, uint64_t index, Stored& out)
        {
            out = ArgObjectOf<T>(call, index, ObjectKindOf<T>, false);
        }
        static T& Get(Stored& stored) noexcept { return *stored; }
    };

    template <>
    struct ArgKind<webgl::UniformLocation*>
    {
        using Stored = webgl::UniformLocation*;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { out = ArgLocation(call, index, true); }
        static webgl::UniformLocation* Get(Stored& stored) noexcept { return stored; }
    };

    template <>
    struct ArgKind<webgl::UniformLocation&>
    {
        using Stored = webgl::UniformLocation*;
        static void Read(const GLCall& call, uint64_t index, Stored& out) { out = ArgLocation(call, index, false); }
        static webgl::UniformLocation& Get(Stored& stored) noexcept { return *stored; }
    };

    // ---- the receivers

    // Any WebGL 1 or 2 context.
    struct AnyContext
    {
        static GLCall Unwrap(javascript::CallContext* context, const char* method, uint32_t required)
        {
            return UnwrapGLContext(context, method, required);
        }
    };

    // A WebGL 2 context: a WebGL 1 one reaches the WebGL 2 methods only through call or apply, and
    // is an illegal invocation.
    struct WebGL2Context
    {
        static GLCall Unwrap(javascript::CallContext* context, const char* method, uint32_t required)
        {
            if (UnwrapContextObject(*context)->version == 0)
                context->runtime->ThrowTypeError("Illegal invocation");
            return UnwrapGLContext(context, method, required);
        }
    };

    // The extension object of the index; the call reaches its context.
    template <uint8_t Index>
    struct ExtensionOf
    {
        static GLCall Unwrap(javascript::CallContext* context, const char* method, uint32_t required)
        {
            ExtensionObject* extension = nullptr;
            return UnwrapGLExtension(context, Index, method, required, extension);
        }
    };

    // ---- the generic routine

    namespace method_table
    {
        template <typename P>
        constexpr bool IsReceiverParameter = std::is_same_v<P, const GLCall&> ||
                                             std::is_same_v<P, webgl::Context&> || std::is_same_v<P, State&>;

        // How many of the leading parameters are receiver parameters.
        template <typename... P>
        constexpr size_t ReceiverCount()
        {
            constexpr bool flags[] = {IsReceiverParameter<P>..., false};
            size_t count = 0;
            while (flags[count])
                ++count;
            return count;
        }

        template <typename P>
        decltype(auto) ReceiverArgument(const GLCall& call, webgl::Context* live) noexcept
        {
            if constexpr (std::is_same_v<P, const GLCall&>)
                return (call);
            else if constexpr (std::is_same_v<P, webgl::Context&>)
                return (*live);
            else
                return (live->S());
        }

        // One converted argument, held in place (a list keeps its scratch here).
        template <size_t I, typename T>
        struct Slot
        {
            typename ArgKind<T>::Stored value{};
            explicit Slot(const GLCall& call) { ArgKind<T>::Read(call, I, value); }
        };

        // The arguments, converted by the base constructors, which run left to right.
        template <typename Indexes, typename... T>
        struct Arguments;
        template <size_t... I, typename... T>
        struct Arguments<std::index_sequence<I...>, T...> : Slot<I, T>...
        {
            explicit Arguments(const GLCall& call) : Slot<I, T>(call)... {}
        };

        template <typename R>
        void SetDefaultResult(javascript::Value* out) noexcept
        {
            if constexpr (std::is_void_v<R>)
                *out = javascript::Value();
            else if constexpr (std::is_same_v<R, bool>)
                *out = javascript::Value::Boolean(false);
            else
            {
                static_assert(!std::is_arithmetic_v<R>, "a number result has no default: take const GLCall&");
                *out = javascript::Value::Null();
            }
        }

        template <typename R>
        void SetResult(javascript::Value* out, const GLCall& call, R&& result)
        {
            using D = std::remove_cvref_t<R>;
            if constexpr (std::is_same_v<D, bool>)
                *out = javascript::Value::Boolean(result);
            else if constexpr (std::is_arithmetic_v<D>)
                *out = javascript::Value::Number(static_cast<double>(result));
            else if constexpr (std::is_same_v<D, javascript::Value>)
                *out = static_cast<R&&>(result);
            else if constexpr (std::is_same_v<D, webgl::Value>)
                *out = GLValueToScript(call, result);
            else if constexpr (std::is_pointer_v<D>)
                *out = WrapGLObject(call, result);
            else
                *out = WrapGLObject(call, result.Get());
        }

        template <typename F>
        struct Signature;

        template <typename R, typename... P>
        struct Signature<R (*)(P...)>
        {
            using Parameters = std::tuple<P...>;
            static constexpr size_t Receivers = ReceiverCount<P...>();
            static constexpr bool NeedsContext =
                ((std::is_same_v<P, webgl::Context&> || std::is_same_v<P, State&>) || ...);
            static constexpr bool NeedsLive = (std::is_same_v<P, State&> || ...);

            template <auto Call, size_t... RI, size_t... AI>
            static void Run(javascript::Value* out, const GLCall& call, std::index_sequence<RI...>,
                            std::index_sequence<AI...>)
            {
                using Types = std::tuple<P...>;
                Arguments<std::index_sequence<AI...>, std::tuple_element_t<Receivers + AI, Types>...> arguments(call);
                webgl::Context* live = nullptr;
                if constexpr (NeedsContext)
                {
                    live = call.Context();
                    if (live == nullptr || (NeedsLive && live->S().lost))
                    {
                        SetDefaultResult<R>(out);
                        return;
                    }
                }
                if constexpr (std::is_void_v<R>)
                {
                    *out = javascript::Value();
                    Call(ReceiverArgument<std::tuple_element_t<RI, Types>>(call, live)...,
                         ArgKind<std::tuple_element_t<Receivers + AI, Types>>::Get(
                             static_cast<Slot<AI, std::tuple_element_t<Receivers + AI, Types>>&>(arguments)
                                 .value)...);
                }
                else
                    SetResult(out, call,
                              Call(ReceiverArgument<std::tuple_element_t<RI, Types>>(call, live)...,
                                   ArgKind<std::tuple_element_t<Receivers + AI, Types>>::Get(
                                       static_cast<Slot<AI, std::tuple_element_t<Receivers + AI, Types>>&>(
                                           arguments)
                                           .value)...));
            }
        };

        template <typename R, typename... P>
        struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)>
        {
        };

        // A method's name as a template argument, so the routine needs no look-up for it.
        template <size_t N>
        struct Name
        {
            char text[N];
            consteval Name(const char (&from)[N])
            {
                for (size_t i = 0; i < N; ++i)
                    text[i] = from[i];
            }
        };
    }

    // The callback of a row: receiver, count, conversions, call, result.
    template <method_table::Name MethodName, uint32_t Required, auto Call, typename Receiver>
    void Dispatch(javascript::Value* out, javascript::CallContext* context)
    {
        using Sig = method_table::Signature<decltype(Call)>;
        const GLCall call = Receiver::Unwrap(context, MethodName.text, Required);
        Sig::template Run<Call>(out, call, std::make_index_sequence<Sig::Receivers>(),
                                std::make_index_sequence<std::tuple_size_v<typename Sig::Parameters> - Sig::Receivers>());
    }

    // One method of the table: a generic row (Method<...>) or a hand-written callback.
    struct MethodRow
    {
        const char* name;
        javascript::NativeCallback callback;
        int32_t length;
    };

    // A row driven by the table: the method needs `Required` arguments, `Length` unless said.
    template <method_table::Name MethodName, int32_t Length, auto Call, typename Receiver = AnyContext,
              uint32_t Required = uint32_t(Length)>
    inline constexpr MethodRow Method{MethodName.text, &Dispatch<MethodName, Required, Call, Receiver>, Length};

    // A WebGL 2 method's row.
    template <method_table::Name MethodName, int32_t Length, auto Call>
    inline constexpr MethodRow WebGL2Method = Method<MethodName, Length, Call, WebGL2Context>;

    // An extension's method's row.
    template <uint8_t Index, method_table::Name MethodName, int32_t Length, auto Call>
    inline constexpr MethodRow ExtensionMethod = Method<MethodName, Length, Call, ExtensionOf<Index>>;

    // The create* calls of the objects the context only records: an object of the context, born
    // deleted while the context is lost.
    template <typename T>
    core::RCPtr<T> MadeObject(webgl::Context& live)
    {
        return core::MakeRCPtr<T>(live.S().id, live.S().lost);
    }

    // Defines each row's method on the prototype (writable, enumerable, configurable).
    template <size_t N>
    void DefineMethods(javascript::Runtime* runtime, javascript::Object* prototype, const MethodRow (&rows)[N])
    {
        for (const MethodRow& row : rows)
            DefineMethod(runtime, prototype, row.name, row.callback, row.length);
    }
}
