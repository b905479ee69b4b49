// The random-value members of Crypto: getRandomValues and randomUUID, on the window's Crypto
// prototype, and the global's "crypto", the Crypto object that Web Crypto makes with its "subtle".

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptEngine.h"
#include "browser/scripting/crypto/WebCrypto.h"
#include "browser/scripting/window/WindowGlobal.h"
#include "core/Format.h"
#include "core/Random.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    namespace
    {
        constexpr uint32_t CryptoInterfaceId = 154;
        // The most bytes of entropy one getRandomValues call hands out.
        constexpr uint64_t EntropyLimit = 65536;

        bool IsIntegerKind(javascript::TypedArrayKind kind) noexcept
        {
            return kind != javascript::TypedArrayKind::Float16 && kind != javascript::TypedArrayKind::Float32 &&
                   kind != javascript::TypedArrayKind::Float64;
        }

        void GetRandomValuesMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ThisCrypto(*context);
            CheckArgumentCount(*context, 1, "getRandomValues", "Crypto");
            const javascript::Value& argument = context->arguments[0];
            javascript::Object* object =
                argument.IsObject() ? static_cast<javascript::Object*>(argument.AsCell()) : nullptr;
            auto* array = dynamic_cast<javascript::TypedArrayObject*>(object);
            auto* view = dynamic_cast<javascript::DataViewObject*>(object);
            const javascript::ArrayBufferObject* buffer =
                array != nullptr ? array->Buffer() : view != nullptr ? view->Buffer() : nullptr;
            if (buffer != nullptr && buffer->IsShared())
                context->runtime->ThrowTypeError(
                    "Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView value must not be "
                    "shared.");
            if (array == nullptr || !IsIntegerKind(array->kind))
                ThrowDOMException(context->runtime, "TypeMismatchError",
                                  "Failed to execute 'getRandomValues' on 'Crypto': The provided ArrayBufferView is of "
                                  "type 'Float', which is not an integer array type.");
            *out = argument;
            if (javascript::TypedArrayObject::IsOutOfBounds(array))
                return;
            const uint64_t size =
                javascript::ElementSize(array->kind) * javascript::TypedArrayObject::GetLength(array);
            if (size > EntropyLimit)
                ThrowDOMException(context->runtime, "QuotaExceededError",
                                  core::FormatToString("Failed to execute 'getRandomValues' on 'Crypto': The "
                                                       "ArrayBufferView's byte length ({0}) exceeds the number of bytes "
                                                       "of entropy available via this API (65536).",
                                                       size)
                                      .View());
            if (size != 0)
                core::RandomBytes(array->Buffer()->DataPointer() + array->byteOffset, size);
        }

        void RandomUUIDMethod(javascript::Value* out, javascript::CallContext* context)
        {
            ThisCrypto(*context);
            uint8_t bytes[16];
            core::RandomBytes(bytes, sizeof(bytes));
            bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
            bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
            static const char Digits[] = "0123456789abcdef";
            char text[36];
            uint32_t at = 0;
            for (uint32_t i = 0; i < 16; ++i)
            {
                if (i == 4 || i == 6 || i == 8 || i == 10)
                    text[at++] = '-';
                text[at++] = Digits[bytes[i] >> 4];
                text[at++] = Digits[bytes[i] & 15];
            }
            *out = StringValue(context->runtime, core::StringView::FromPointerAndLength(text, sizeof(text)));
        }

        void CryptoGetter(javascript::Value* out, javascript::CallContext* context)
        {
            javascript::Object* crypto = WindowOfReceiver(*context).crypto.As<javascript::Object>();
            *out = crypto != nullptr ? javascript::Value::FromCell(crypto) : javascript::Value::Null();
        }
    }

    void InstallCryptoMembers(javascript::Runtime* runtime, ScriptWindow& window, javascript::Object* global)
    {
        javascript::Object* prototype = InterfacePrototype(window, CryptoInterfaceId);
        if (prototype != nullptr)
        {
            DefineMethod(runtime, prototype, "getRandomValues", &GetRandomValuesMethod, 1);
            DefineMethod(runtime, prototype, "randomUUID", &RandomUUIDMethod, 0);
            window.crypto = NewCryptoObjects(runtime, window);
        }
        runtime->DefineNativeAccessor(global, "crypto", &CryptoGetter, nullptr,
                                      javascript::PropertyAttribute::Enumerable |
                                          javascript::PropertyAttribute::Configurable,
                                      nullptr);
    }
}
