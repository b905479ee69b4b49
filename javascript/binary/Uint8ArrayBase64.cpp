/*
 * Converts between Uint8Array contents and base64 or hexadecimal text. Two decoders that know
 * nothing of script objects turn UTF-16 text into a DecodeResult holding the bytes, the count of
 * units consumed and an error flag; they never throw a syntax error themselves. The natives around
 * them check receiver, string and options, run the decoder, then either build a new array or write
 * into the receiver. The static forms throw before creating an array, while the set forms store
 * the bytes decoded before the error and then throw. Option getters can run script, so receiver
 * bounds are checked only after the options are read.
 */
#include "core/Base64.h"
#include "core/Digits.h"
#include "core/Exception.h"
#include "core/Format.h"
#include "javascript/binary/ArrayBufferBuiltins.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/binary/BinarySlots.h"
#include "javascript/binary/TypedArrayPrototype.h"
#include "javascript/binary/TypedArrays.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cstring>

namespace javascript
{
    namespace
    {
        // 2^53 - 1, passed as maxLength by the static forms, where no target array limits the
        // output.
        constexpr double base64MaxSafeInteger = 9007199254740991.0;

        bool Base64IsWhitespace(char16_t c) noexcept
        {
            // Tab, line feed, form feed, carriage return and space. Vertical tab (0x0B) and
            // non-ASCII spaces are not skipped, so they make the text invalid.
            return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
        }

        // The sextet of a character, or -1 outside the alphabet.
        int Base64Sextet(char16_t c, Base64Alphabet alphabet) noexcept
        {
            if (c >= u'A' && c <= u'Z')
                return c - u'A';
            if (c >= u'a' && c <= u'z')
                return c - u'a' + 26;
            if (c >= u'0' && c <= u'9')
                return c - u'0' + 52;
            // Only the last two values depend on the alphabet, and the two sets are not mixed: '+'
            // is invalid under base64url and '-' under base64.
            if (alphabet == Base64Alphabet::Base64)
                return c == u'+' ? 62 : c == u'/' ? 63 : -1;
            return c == u'-' ? 62 : c == u'_' ? 63 : -1;
        }

        // Appends the first n - 1 bytes of a chunk of n sextets; false when
        // strict and the extra bits are not zero.
        bool Base64DecodeChunk(const int* chunk, uint32_t n, bool strict, core::Array<uint8_t>& bytes)
        {
            // Absent sextets count as zero, which keeps the bytes at the same shifts for every
            // chunk size. "QQ" is 16, 16, so v is 0x410000 and the one byte is 0x41.
            uint32_t v = 0;
            for (uint32_t i = 0; i < 4; ++i)
                v = (v << 6) | static_cast<uint32_t>(i < n ? chunk[i] : 0);
            // Two sextets carry 12 bits for one byte, leaving 4 over; three carry 18 bits for two
            // bytes, leaving 2 over. "QR" ends in 17, whose low four bits are 1, so strict refuses
            // it while the other modes drop the bit and give 0x41. Refusal comes before any byte
            // is appended.
            if (strict && ((n == 2 && (chunk[1] & 0x0F) != 0) || (n == 3 && (chunk[2] & 0x03) != 0)))
                return false;
            const uint8_t out[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
            for (uint32_t i = 0; i + 1 < n; ++i)
                bytes.PushBack(out[i]);
            return true;
        }

        uint64_t Base64SkipWhitespace(const char16_t* text, uint64_t index, uint64_t length) noexcept
        {
            // Returns length when only whitespace is left, which is how the decoder recognises the
            // end of the text.
            while (index < length && Base64IsWhitespace(text[index]))
                ++index;
            return index;
        }

        // Accepts the Uint8 kind alone, so a Uint8ClampedArray is refused too. Bounds are not
        // checked here; each caller does that once its arguments have been read.
        TypedArrayObject* RequireUint8ArrayReceiver(CallContext* context, const char* name)
        {
            const Value& value = *context->thisValue;
            if (value.IsObject())
            {
                Object* object = static_cast<Object*>(value.AsCell());
                if (object->Kind() == ObjectKind::TypedArray &&
                    static_cast<TypedArrayObject*>(object)->kind == TypedArrayKind::Uint8)
                    return static_cast<TypedArrayObject*>(object);
            }
            core::String message;
            core::Format(message, "Method {0} called on incompatible receiver {1}", name,
                         DescribeValue(context->runtime, value));
            context->runtime->ThrowTypeError(message.View());
        }

        PrimitiveString* Uint8RequireStringArgument(CallContext* context)
        {
            const Value& value = *context->Argument(0);
            // Nothing is converted to a string: a number or a String object throws a TypeError.
            if (!value.IsString())
            {
                core::String message;
                core::Format(message, "{0} is not a string", DescribeValue(context->runtime, value));
                context->runtime->ThrowTypeError(message.View());
            }
            return value.AsString();
        }

        Object* GetBase64OptionsObject(Runtime* runtime, const Value& value)
        {
            // nullptr stands for absent options, and the readers below answer it with their
            // defaults. Any other value that is not an object throws.
            if (value.IsUndefined())
                return nullptr;
            if (!value.IsObject())
            {
                core::String message;
                core::Format(message, "{0} is not an object", DescribeValue(runtime, value));
                runtime->ThrowTypeError(message.View());
            }
            return static_cast<Object*>(value.AsCell());
        }

        bool Base64StringEquals(const Value& value, const char* ascii) noexcept
        {
            if (!value.IsString())
                return false;
            const PrimitiveString* s = value.AsString();
            const uint64_t n = strlen(ascii);
            // Comparing lengths first keeps "base64" from matching the start of "base64url".
            // Values that are not strings never match, because nothing is converted.
            if (s->Length() != n)
                return false;
            for (uint64_t i = 0; i < n; ++i)
                if (s->Data()[i] != static_cast<char16_t>(ascii[i]))
                    return false;
            return true;
        }

        Base64Alphabet GetBase64Alphabet(Runtime* runtime, Object* options)
        {
            if (options == nullptr)
                return Base64Alphabet::Base64;
            Value alphabet;
            // This read can run a getter, so callers that hold an array must check its bounds
            // afterwards.
            options->GetByName(alphabet, core::StringView("alphabet"));
            if (alphabet.IsUndefined() || Base64StringEquals(alphabet, "base64"))
                return Base64Alphabet::Base64;
            if (Base64StringEquals(alphabet, "base64url"))
                return Base64Alphabet::Base64Url;
            runtime->ThrowTypeError(core::StringView("The alphabet has to be \"base64\" or \"base64url\""));
        }

        LastChunkHandling GetLastChunkHandling(Runtime* runtime, Object* options)
        {
            if (options == nullptr)
                return LastChunkHandling::Loose;
            Value handling;
            options->GetByName(handling, core::StringView("lastChunkHandling"));
            if (handling.IsUndefined() || Base64StringEquals(handling, "loose"))
                return LastChunkHandling::Loose;
            if (Base64StringEquals(handling, "strict"))
                return LastChunkHandling::Strict;
            if (Base64StringEquals(handling, "stop-before-partial"))
                return LastChunkHandling::StopBeforePartial;
            runtime->ThrowTypeError(
                core::StringView("lastChunkHandling has to be \"loose\", \"strict\" or \"stop-before-partial\""));
        }

        // Callers must have dealt with result.error already, since it is not looked at here. The
        // prototype comes from the current realm's intrinsic slot.
        void NewUint8ArrayFromBytes(Value* out, Runtime* runtime, const DecodeResult& result)
        {
            Realm* realm = runtime->CurrentRealm();
            CellRef made(runtime->GetHeap().NewCell<TypedArrayObject>(
                runtime, realm->Intrinsic(BinarySlot::FirstTypedArrayPrototype + 1), TypedArrayKind::Uint8));
            TypedArrayObject* array = made.As<TypedArrayObject>();
            AllocateTypedArrayBuffer(runtime, array, static_cast<double>(result.bytes.Count()));
            // The buffer is new and belongs to this array alone, so the bytes go to its start. An
            // empty result skips the copy, as its data pointer may be null.
            if (result.bytes.Count() > 0)
                memcpy(array->Buffer()->DataPointer(), result.bytes.Data(), result.bytes.Count());
            *out = Value(static_cast<CellRef&&>(made));
        }

        // Relies on the caller having checked the target's bounds and having passed its length as
        // the decoder's limit: the bytes then fit, and no further check is made here.
        void FinishSetFromString(Value* out, Runtime* runtime, TypedArrayObject* target, const DecodeResult& result,
                                 const char* alphabetName)
        {
            const uint64_t written = result.bytes.Count();
            if (written > 0)
            {
                ArrayBufferObject* buffer = target->Buffer();
                uint8_t* to = buffer->DataPointer() + target->byteOffset;
                // Other threads may be using shared memory at the same time, so its bytes go one
                // by one through StoreElementBytes with the shared flag set.
                if (buffer->IsShared())
                    for (uint64_t i = 0; i < written; ++i)
                        StoreElementBytes(to + i, result.bytes.Data() + i, 1, true);
                else
                    memcpy(to, result.bytes.Data(), written);
            }
            // Tested after the write on purpose: setFromHex("01zz") on an array of two or more
            // elements stores 0x01 and then throws the SyntaxError.
            if (result.error)
            {
                core::String message;
                core::Format(message, "The string is not valid {0}", alphabetName);
                runtime->ThrowSyntaxError(message.View());
            }
            // On success script receives an object with read, the UTF-16 units consumed, and
            // written, the bytes stored. A read below the text's length tells it where to resume.
            CellRef object(Object::New(runtime, runtime->CurrentRealm()->Fixed(FixedIntrinsic::ObjectPrototype)));
            object.As<Object>()->DefineDataProperty(core::StringView("read"), Value::Number(static_cast<double>(result.read)),
                                                    PropertyAttribute::Default);
            object.As<Object>()->DefineDataProperty(core::StringView("written"), Value::Number(static_cast<double>(written)),
                                                    PropertyAttribute::Default);
            *out = Value(static_cast<CellRef&&>(object));
        }

        // Characters of the encoded text of n bytes, refused above the
        // longest script string before anything is allocated.
        void Base64CheckEncodedLength(Runtime* runtime, uint64_t characters)
        {
            if (characters > MaxStringLength)
                runtime->ThrowRangeError(core::StringView("Invalid string length"));
        }
    }

    // Bytes are appended a chunk at a time and never exceed maxLength. result.read moves only when
    // a chunk is complete or the whole text is accepted, so after an early stop it points just
    // past the last decoded chunk and decoding can resume there.
    DecodeResult FromBase64(const char16_t* text, uint64_t length, Base64Alphabet alphabet, LastChunkHandling handling,
                            double maxLength)
    {
        DecodeResult result;
        // With no room at all the text is not examined, so even malformed text gives an empty
        // result without an error.
        if (maxLength == 0)
            return result;
        int chunk[4] = {};
        uint32_t chunkLength = 0;
        uint64_t index = 0;
        for (;;)
        {
            index = Base64SkipWhitespace(text, index, length);
            if (index == length)
            {
                // The text ended inside a chunk without padding. For "QUJDRA", loose decodes "RA"
                // as well and gives four bytes with read 6; stop-before-partial gives three bytes
                // with read 4; strict reports an error. A single leftover sextet has only 6 bits,
                // too few for a byte, so loose refuses it too.
                if (chunkLength > 0)
                {
                    if (handling == LastChunkHandling::StopBeforePartial)
                        return result;
                    if (handling == LastChunkHandling::Strict || chunkLength == 1)
                    {
                        result.error = 1;
                        return result;
                    }
                    Base64DecodeChunk(chunk, chunkLength, false, result.bytes);
                }
                result.read = length;
                return result;
            }
            const char16_t c = text[index];
            ++index;
            if (c == u'=')
            {
                // Padding can only follow two or three sextets; with fewer there is no whole byte
                // to finish.
                if (chunkLength < 2)
                {
                    result.error = 1;
                    return result;
                }
                index = Base64SkipWhitespace(text, index, length);
                if (chunkLength == 2)
                {
                    // Two sextets need two '=' signs and the text ended after one, as in "QQ=".
                    // Stop-before-partial treats that as an unfinished chunk and leaves it unread;
                    // the other modes report an error.
                    if (index == length)
                    {
                        if (handling != LastChunkHandling::StopBeforePartial)
                            result.error = 1;
                        return result;
                    }
                    // Whitespace may stand between and after the padding signs. If another
                    // character is here, index stays below length and the next test reports the
                    // error.
                    if (text[index] == u'=')
                        index = Base64SkipWhitespace(text, index + 1, length);
                }
                // Only whitespace may follow the padding. The position is tested first, so
                // trailing characters cause an error before the padded chunk adds any bytes.
                if (index < length || !Base64DecodeChunk(chunk, chunkLength, handling == LastChunkHandling::Strict,
                                                         result.bytes))
                {
                    result.error = 1;
                    return result;
                }
                result.read = length;
                return result;
            }
            const int sextet = Base64Sextet(c, alphabet);
            // Tested before the room check below, so an invalid character is an error even where a
            // valid one would have ended decoding quietly.
            if (sextet < 0)
            {
                result.error = 1;
                return result;
            }
            const double remaining = maxLength - static_cast<double>(result.bytes.Count());
            // One more sextet would commit this chunk to more bytes than there is room for, so it
            // is dropped whole. With maxLength 4 and "QUJDRUZH", the first chunk gives three
            // bytes; at 'Z' one byte of room is left and two sextets are held, so the result is
            // three bytes with read 4. Padded chunks still fit, because they end before this limit
            // is reached.
            if ((remaining == 1 && chunkLength == 2) || (remaining == 2 && chunkLength == 3))
                return result;
            chunk[chunkLength++] = sextet;
            if (chunkLength == 4)
            {
                Base64DecodeChunk(chunk, 4, false, result.bytes);
                chunkLength = 0;
                result.read = index;
                // Once the output is full the rest of the text is not examined, so errors further
                // on go unreported.
                if (static_cast<double>(result.bytes.Count()) >= maxLength)
                    return result;
            }
        }
    }

    DecodeResult FromHex(const char16_t* text, uint64_t length, double maxLength)
    {
        DecodeResult result;
        // An odd length is refused before any pair is decoded, so "abc" yields no bytes at all.
        if (length % 2 != 0)
        {
            result.error = 1;
            return result;
        }
        while (result.read < length && static_cast<double>(result.bytes.Count()) < maxLength)
        {
            // The length is even and read advances by two, so the second digit is always within
            // the text. Whitespace is not skipped; it is an error like any other non-digit.
            const int high = core::detail::HexDigitValue(text[result.read]);
            const int low = core::detail::HexDigitValue(text[result.read + 1]);
            if (high < 0 || low < 0)
            {
                result.error = 1;
                return result;
            }
            result.bytes.PushBack(static_cast<uint8_t>(high * 16 + low));
            // Advanced only after a good pair, so on an error read marks the start of the bad one.
            // With maxLength 1, "01zz" stops after the first pair with read 2 and no error.
            result.read += 2;
        }
        return result;
    }

    void Uint8ArrayToBase64(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const char* name = "Uint8Array.prototype.toBase64";
        TypedArrayObject* array = RequireUint8ArrayReceiver(context, name);
        CellRef hold(array);
        Object* options = GetBase64OptionsObject(runtime, *context->Argument(0));
        const Base64Alphabet alphabet = GetBase64Alphabet(runtime, options);
        bool omitPadding = false;
        if (options != nullptr)
        {
            // Read after the alphabet, an order script can observe through getters. Any truthy
            // value counts.
            Value omit;
            options->GetByName(omit, core::StringView("omitPadding"));
            omitPadding = ToBoolean(omit);
        }
        // Must come after the option reads, since their getters may have detached or shrunk the
        // buffer; the length and data pointer are taken only now.
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypedArrayOutOfBounds(array, core::StringView(name));
        const uint64_t n = TypedArrayObject::GetLength(array);
        // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4
        // = 8.
        Base64CheckEncodedLength(runtime, (n + 2) / 3 * 4);
        const core::TString<core::UTF8> encoded =
            core::Base64::Encode(array->Buffer()->DataPointer() + array->byteOffset, n);
        Utf16Builder text;
        const char* p = encoded.Data();
        for (uint64_t i = 0; i < encoded.Length(); ++i)
        {
            char c = p[i];
            // Padding stands only at the end, so the first '=' can end the loop.
            if (c == '=' && omitPadding)
                break;
            // The encoder's output is in the standard alphabet and is translated here. Bytes FB FF
            // encode as "+/8=", which becomes "-_8" for base64url with omitPadding.
            if (alphabet == Base64Alphabet::Base64Url)
                c = c == '+' ? '-' : c == '/' ? '_' : c;
            text.Append(static_cast<char16_t>(c));
        }
        *out = Value(text.ToString());
    }

    void Uint8ArrayToHex(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const char* name = "Uint8Array.prototype.toHex";
        TypedArrayObject* array = RequireUint8ArrayReceiver(context, name);
        if (TypedArrayObject::IsOutOfBounds(array))
            runtime->ThrowTypedArrayOutOfBounds(array, core::StringView(name));
        const uint64_t n = TypedArrayObject::GetLength(array);
        Base64CheckEncodedLength(runtime, n * 2);
        static const char digits[] = "0123456789abcdef";
        const uint8_t* bytes = array->Buffer()->DataPointer() + array->byteOffset;
        Utf16Builder text;
        for (uint64_t i = 0; i < n; ++i)
        {
            // High four bits first, in lower case: 0xAF becomes "af".
            text.Append(static_cast<char16_t>(digits[bytes[i] >> 4]));
            text.Append(static_cast<char16_t>(digits[bytes[i] & 15]));
        }
        *out = Value(text.ToString());
    }

    void Uint8ArrayFromBase64(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        // The string is checked before the options are touched, so a wrong first argument throws
        // without running any getter.
        PrimitiveString* string = Uint8RequireStringArgument(context);
        Object* options = GetBase64OptionsObject(runtime, *context->Argument(1));
        const Base64Alphabet alphabet = GetBase64Alphabet(runtime, options);
        const LastChunkHandling handling = GetLastChunkHandling(runtime, options);
        // The limit is beyond any script string, so the decoder works through the whole text
        // unless it meets an error or an unfinished chunk it must leave. For the latter,
        // stop-before-partial returns the whole chunks and the read count is not passed on to
        // script.
        const DecodeResult result = FromBase64(string->Data(), string->Length(), alphabet, handling, base64MaxSafeInteger);
        if (result.error)
            runtime->ThrowSyntaxError(core::StringView("The string is not valid base64"));
        NewUint8ArrayFromBytes(out, runtime, result);
    }

    void Uint8ArrayFromHex(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        PrimitiveString* string = Uint8RequireStringArgument(context);
        const DecodeResult result = FromHex(string->Data(), string->Length(), base64MaxSafeInteger);
        // Unlike setFromHex, nothing decoded before the error reaches script, as no array has been
        // made yet.
        if (result.error)
            runtime->ThrowSyntaxError(core::StringView("The string is not valid hexadecimal"));
        NewUint8ArrayFromBytes(out, runtime, result);
    }

    void Uint8ArraySetFromBase64(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const char* name = "Uint8Array.prototype.setFromBase64";
        TypedArrayObject* into = RequireUint8ArrayReceiver(context, name);
        CellRef hold(into);
        PrimitiveString* string = Uint8RequireStringArgument(context);
        Object* options = GetBase64OptionsObject(runtime, *context->Argument(1));
        const Base64Alphabet alphabet = GetBase64Alphabet(runtime, options);
        const LastChunkHandling handling = GetLastChunkHandling(runtime, options);
        // Checked after both options are read, because a getter may have resized or detached the
        // buffer. The length passed to the decoder is read after this check, so it matches the
        // memory written to.
        if (TypedArrayObject::IsOutOfBounds(into))
            runtime->ThrowTypedArrayOutOfBounds(into, core::StringView(name));
        const DecodeResult result = FromBase64(string->Data(), string->Length(), alphabet, handling,
                                               static_cast<double>(TypedArrayObject::GetLength(into)));
        FinishSetFromString(out, runtime, into, result, "base64");
    }

    void Uint8ArraySetFromHex(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const char* name = "Uint8Array.prototype.setFromHex";
        TypedArrayObject* into = RequireUint8ArrayReceiver(context, name);
        PrimitiveString* string = Uint8RequireStringArgument(context);
        // Hexadecimal takes no options, so no getter runs between the receiver check and this one.
        if (TypedArrayObject::IsOutOfBounds(into))
            runtime->ThrowTypedArrayOutOfBounds(into, core::StringView(name));
        const DecodeResult result =
            FromHex(string->Data(), string->Length(), static_cast<double>(TypedArrayObject::GetLength(into)));
        // Called even when decoding failed, since it stores the bytes of the good pairs before
        // throwing.
        FinishSetFromString(out, runtime, into, result, "hexadecimal");
    }
}
