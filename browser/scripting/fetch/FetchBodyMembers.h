#pragma once

// The Body members Request and Response share (body, bodyUsed and the six readers), written once
// over the receiver check of each interface. Holder is the wrapper class with `headers` and `body`;
// This is its receiver check, which throws TypeError "Illegal invocation" for any other receiver.
// The readers fail as ConsumeBody does; allocation raises core::OutOfMemory.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/fetch/FetchBindings.h"
#include "javascript/runtime/Functions.h"

namespace browser::scripting
{
    template <typename Holder, Holder* (*This)(const javascript::CallContext&)>
    void BodyGetterOf(javascript::Value* out, javascript::CallContext* context)
    {
        Holder* holder = This(*context);
        *out = GetBodyStream(*context, holder->body);
    }

    template <typename Holder, Holder* (*This)(const javascript::CallContext&)>
    void BodyUsedGetterOf(javascript::Value* out, javascript::CallContext* context)
    {
        *out = javascript::Value::Boolean(IsBodyUsed(*context, This(*context)->body));
    }

    template <typename Holder, Holder* (*This)(const javascript::CallContext&), BodyConsumeKind Kind>
    void BodyReaderOf(javascript::Value* out, javascript::CallContext* context)
    {
        Holder* holder = This(*context);
        const core::String type = Kind == BodyConsumeKind::Blob || Kind == BodyConsumeKind::FormData
                                      ? ContentTypeOf(holder->headers)
                                      : core::String();
        *out = ConsumeBody(*context, holder->body, Kind, type.View());
    }

    // Defines arrayBuffer, blob, bytes, formData, json and text on the prototype, in that order.
    template <typename Holder, Holder* (*This)(const javascript::CallContext&)>
    void DefineBodyReaders(javascript::Runtime* runtime, javascript::Object* prototype)
    {
        DefineMethod(runtime, prototype, "arrayBuffer", &BodyReaderOf<Holder, This, BodyConsumeKind::ArrayBuffer>, 0);
        DefineMethod(runtime, prototype, "blob", &BodyReaderOf<Holder, This, BodyConsumeKind::Blob>, 0);
        DefineMethod(runtime, prototype, "bytes", &BodyReaderOf<Holder, This, BodyConsumeKind::Bytes>, 0);
        DefineMethod(runtime, prototype, "formData", &BodyReaderOf<Holder, This, BodyConsumeKind::FormData>, 0);
        DefineMethod(runtime, prototype, "json", &BodyReaderOf<Holder, This, BodyConsumeKind::Json>, 0);
        DefineMethod(runtime, prototype, "text", &BodyReaderOf<Holder, This, BodyConsumeKind::Text>, 0);
    }
}
