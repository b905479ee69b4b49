// Web Crypto's argument and dictionary member conversions, algorithm normalisation and the
// JSON Web Key record with its member checks and base64url.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/crypto/WebCryptoRecords.h"
#include "core/Base64.h"
#include "core/Format.h"
#include "javascript/binary/BinaryObjects.h"
#include "javascript/builtins/IterationProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Errors.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

#include <cmath>

namespace browser::scripting::webcrypto
{
    namespace
    {
        // ToString runs script when the value is an object with its own toString, and throws for a
        // symbol. A call to this can therefore have side effects or leave by exception, so callers
        // convert a value once and keep the text.
        core::String TextOf(javascript::Runtime* runtime, const javascript::Value& value)
        {
            return javascript::ToString(runtime, value)->ToUtf8();
        }

        // The interned key is held in a named reference so that it outlives the GetV call using
        // it. The lookup can run a getter, so two reads of one member may give different values;
        // read once and keep the result.
        javascript::Value GetNamed(javascript::Runtime* runtime, const javascript::Value& object, core::StringView name)
        {
            const javascript::StringRef key = runtime->Intern(name);
            return javascript::GetV(runtime, object, key.Get());
        }

        // Marked noreturn because callers go straight on to iterate the value after their object
        // check, without a return of their own.
        [[noreturn]] void ThrowSequenceError(javascript::Runtime* runtime, core::StringView method)
        {
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': The provided value cannot be converted to a sequence.",
                method));
        }

        // Folds A to Z by adding 32 ('S' is 83, 's' is 115) and compares other bytes exactly, so
        // no locale can affect the match: "sha-256" equals "SHA-256", while a non-ASCII lookalike
        // letter does not match.
        bool EqualsIgnoringAsciiCase(core::StringView a, core::StringView b) noexcept
        {
            if (a.Length() != b.Length())
                return false;
            for (uint64_t i = 0; i < a.Length(); ++i)
            {
                char x = a.Data()[i], y = b.Data()[i];
                if (x >= 'A' && x <= 'Z')
                    x = static_cast<char>(x + 32);
                if (y >= 'A' && y <= 'Z')
                    y = static_cast<char>(y + 32);
                if (x != y)
                    return false;
            }
            return true;
        }

        // Which members NormalizeAlgorithm reads after the name; None reads nothing more. The
        // numeric values index DictionaryNames, so the order here and there must stay the same.
        enum class Dictionary : uint8_t
        {
            None,
            AesCtrParams,
            AesCbcParams,
            AesGcmParams,
            AesKeyGenParams,
            AesDerivedKeyParams,
            HmacKeyGenParams,
            HmacImportParams,
            EcKeyGenParams,
            EcKeyImportParams,
            EcdsaParams,
            EcdhKeyDeriveParams,
            HkdfParams,
            Pbkdf2Params,
        };

        // Indexed by the Dictionary value and used in error messages: AesGcmParams is 3 and so is
        // its name's position. A new enumerator needs its name inserted at the same place, or the
        // messages name the wrong dictionary.
        const char* const DictionaryNames[] = {"",
                                               "AesCtrParams",
                                               "AesCbcParams",
                                               "AesGcmParams",
                                               "AesKeyGenParams",
                                               "AesDerivedKeyParams",
                                               "HmacKeyGenParams",
                                               "HmacImportParams",
                                               "EcKeyGenParams",
                                               "EcKeyImportParams",
                                               "EcdsaParams",
                                               "EcdhKeyDeriveParams",
                                               "HkdfParams",
                                               "Pbkdf2Params"};

        // One algorithm that an operation accepts. The name is the canonical spelling, which
        // replaces the script's own in the normalised result.
        struct TableEntry
        {
            const char* name;
            Dictionary dictionary;
        };

        // Serves a digest call and also the nested "hash" member of other algorithms. All entries
        // being None is what stops NormalizeAlgorithm from recursing further than one level.
        const TableEntry DigestTable[] = {{"SHA-1", Dictionary::None},
                                          {"SHA-256", Dictionary::None},
                                          {"SHA-384", Dictionary::None},
                                          {"SHA-512", Dictionary::None}};
        const TableEntry EncryptTable[] = {{"AES-CTR", Dictionary::AesCtrParams},
                                           {"AES-CBC", Dictionary::AesCbcParams},
                                           {"AES-GCM", Dictionary::AesGcmParams}};
        // HMAC takes no parameters here, since its hash is read when the key is generated or
        // imported; ECDSA names its hash with each call.
        const TableEntry SignTable[] = {{"HMAC", Dictionary::None}, {"ECDSA", Dictionary::EcdsaParams}};
        const TableEntry GenerateKeyTable[] = {
            {"AES-CTR", Dictionary::AesKeyGenParams}, {"AES-CBC", Dictionary::AesKeyGenParams},
            {"AES-GCM", Dictionary::AesKeyGenParams}, {"AES-KW", Dictionary::AesKeyGenParams},
            {"HMAC", Dictionary::HmacKeyGenParams},   {"ECDSA", Dictionary::EcKeyGenParams},
            {"ECDH", Dictionary::EcKeyGenParams}};
        // HKDF and PBKDF2 can be imported but are absent from GenerateKeyTable, so normalising
        // either name for key generation ends in NotSupportedError.
        const TableEntry ImportKeyTable[] = {
            {"AES-CTR", Dictionary::None},  {"AES-CBC", Dictionary::None},
            {"AES-GCM", Dictionary::None},  {"AES-KW", Dictionary::None},
            {"HMAC", Dictionary::HmacImportParams}, {"ECDSA", Dictionary::EcKeyImportParams},
            {"ECDH", Dictionary::EcKeyImportParams}, {"HKDF", Dictionary::None},
            {"PBKDF2", Dictionary::None}};
        const TableEntry DeriveBitsTable[] = {{"ECDH", Dictionary::EcdhKeyDeriveParams},
                                              {"HKDF", Dictionary::HkdfParams},
                                              {"PBKDF2", Dictionary::Pbkdf2Params}};
        // Tells how long a derived key is to be. HMAC reuses its import dictionary, where the
        // length is optional, while the AES entries require one.
        const TableEntry GetKeyLengthTable[] = {
            {"AES-CTR", Dictionary::AesDerivedKeyParams}, {"AES-CBC", Dictionary::AesDerivedKeyParams},
            {"AES-GCM", Dictionary::AesDerivedKeyParams}, {"AES-KW", Dictionary::AesDerivedKeyParams},
            {"HMAC", Dictionary::HmacImportParams},       {"HKDF", Dictionary::None},
            {"PBKDF2", Dictionary::None}};
        // Holds just the dedicated wrapping algorithm; NormalizeWrapAlgorithm falls back to
        // EncryptTable for the others.
        const TableEntry WrapTable[] = {{"AES-KW", Dictionary::None}};

        // Takes the array by reference, so the count comes from its type and follows the table
        // when entries are added. A plain pointer would not compile here.
        template <uint64_t N>
        constexpr uint64_t CountOf(const TableEntry (&)[N]) noexcept
        {
            return N;
        }

        // Each case sets the table and its count together. An operation without a case leaves both
        // as the caller initialised them, null and 0 in NormalizeAlgorithm, whose search then
        // finds nothing and reports an unrecognised name.
        void TableOf(Operation operation, const TableEntry*& table, uint64_t& count) noexcept
        {
            switch (operation)
            {
            case Operation::Digest: table = DigestTable; count = CountOf(DigestTable); break;
            case Operation::Encrypt: table = EncryptTable; count = CountOf(EncryptTable); break;
            case Operation::Sign: table = SignTable; count = CountOf(SignTable); break;
            case Operation::GenerateKey: table = GenerateKeyTable; count = CountOf(GenerateKeyTable); break;
            case Operation::ImportKey: table = ImportKeyTable; count = CountOf(ImportKeyTable); break;
            case Operation::DeriveBits: table = DeriveBitsTable; count = CountOf(DeriveBitsTable); break;
            case Operation::GetKeyLength: table = GetKeyLengthTable; count = CountOf(GetKeyLengthTable); break;
            case Operation::Wrap: table = WrapTable; count = CountOf(WrapTable); break;
            }
        }
    }

    // ---- conversions

    bool ViewBufferSource(const javascript::Value& value, const uint8_t*& data, uint64_t& length, bool& shared) noexcept
    {
        // The outputs are reset before the first test, so an early false return leaves no stale
        // pointer or length behind.
        data = nullptr;
        length = 0;
        shared = false;
        // The kind must be checked before the static_cast below, which checks nothing itself; the
        // dynamic_casts after it need a real Object to work on.
        if (!value.IsObject() || value.AsCell()->GetCellKind() != javascript::CellKind::Object)
            return false;
        javascript::Object* object = static_cast<javascript::Object*>(value.AsCell());
        javascript::ArrayBufferObject* buffer = nullptr;
        uint64_t offset = 0;
        if (auto* whole = dynamic_cast<javascript::ArrayBufferObject*>(object))
        {
            // A shared buffer passed directly is refused here with the shared flag still false.
            // The flag is raised further down, for a view over shared memory.
            if (whole->IsShared() || whole->IsDetached())
                return false;
            buffer = whole;
            length = whole->ByteLength();
        }
        else if (auto* array = dynamic_cast<javascript::TypedArrayObject*>(object))
        {
            buffer = array->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                return false;
            // A view that has fallen out of bounds, as when its resizable buffer shrank, keeps
            // offset and length 0 and so counts as an empty source, not as an error. Detached
            // buffers were already refused above.
            if (!javascript::TypedArrayObject::IsOutOfBounds(array))
            {
                offset = array->byteOffset;
                // GetLength counts elements, so it is scaled to bytes: a Uint16Array of 5 elements
                // gives 10. The offset is in bytes already.
                length = javascript::TypedArrayObject::GetLength(array) * javascript::ElementSize(array->kind);
            }
        }
        else if (auto* view = dynamic_cast<javascript::DataViewObject*>(object))
        {
            buffer = view->Buffer();
            if (buffer == nullptr || buffer->IsDetached())
                return false;
            if (!javascript::DataViewObject::IsOutOfBounds(view))
            {
                offset = view->byteOffset;
                length = javascript::DataViewObject::GetByteLength(view);
            }
        }
        else
            return false;
        // Reached with a shared buffer just for views, as the whole-buffer branch has returned by
        // then. The length set by the view branch is cleared again so that a false return does not
        // report bytes.
        if (buffer->IsShared())
        {
            shared = true;
            length = 0;
            return false;
        }
        // An empty source succeeds with a null pointer, so callers must judge by the return value
        // and not by data. The pointer refers to the buffer's own storage; use it before any
        // script runs, since script could detach or resize the buffer.
        data = length != 0 ? buffer->DataPointer() + offset : nullptr;
        return true;
    }

    namespace
    {
        // Copies the bytes at once, so that script run later, such as a getter for the next
        // dictionary member, cannot change what the operation works on. On failure out is left as
        // it was.
        bool CopyBufferSource(const javascript::Value& value, core::Array<uint8_t>& out)
        {
            const uint8_t* data = nullptr;
            uint64_t length = 0;
            bool shared = false;
            if (!ViewBufferSource(value, data, length, shared))
                return false;
            out = core::Array<uint8_t>(data, length);
            return true;
        }
    }

    // Detached buffers and shared memory get the same TypeError as a value of the wrong type. The
    // index counts from 0 and the message from 1, so index 2 is reported as parameter 3.
    core::Array<uint8_t> BufferSourceArgument(const javascript::CallContext& context, uint64_t index,
                                              core::StringView method)
    {
        core::Array<uint8_t> bytes;
        if (!CopyBufferSource(*context.Argument(index), bytes))
            context.runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': parameter {1} is not of type '(ArrayBuffer or "
                "ArrayBufferView)'.",
                method, index + 1));
        return bytes;
    }

    // Does not return null, because a value that is not a key throws. The result is a plain
    // pointer, not wrapped in a CellRef as the ECDH public key is in NormalizeAlgorithm.
    CryptoKeyObject* CryptoKeyArgument(const javascript::CallContext& context, uint64_t index, core::StringView method)
    {
        CryptoKeyObject* key = AsCryptoKey(*context.Argument(index));
        if (key == nullptr)
            context.runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': parameter {1} is not of type 'CryptoKey'.", method,
                index + 1));
        return key;
    }

    // Returns the position of the text in names, which KeyUsagesArgument uses as a bit number. The
    // value is passed apart from the context so that items of a list can be converted as well as
    // whole arguments.
    uint32_t EnumArgument(const javascript::CallContext& context, const javascript::Value& value,
                          const char* const* names, uint32_t count, core::StringView typeName, core::StringView method)
    {
        const core::String text = TextOf(context.runtime, value);
        const int32_t found = FindName(text.View(), names, count);
        if (found < 0)
            context.runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': The provided value '{1}' is not a valid enum value of "
                "type {2}.",
                method, text.View(), typeName));
        return static_cast<uint32_t>(found);
    }

    // Builds a mask in which bit i stands for KeyUsageNames[i]: positions 0 and 3 give 1 | 8 = 9.
    // Repeated usages fold into one bit and an empty list gives 0, which callers must judge for
    // themselves.
    uint32_t KeyUsagesArgument(const javascript::CallContext& context, uint64_t index, core::StringView method)
    {
        javascript::Runtime* runtime = context.runtime;
        const javascript::Value& value = *context.Argument(index);
        // A primitive string is iterable, yet it is refused here because a sequence has to come
        // from an object.
        if (!value.IsObject())
            ThrowSequenceError(runtime, method);
        javascript::ValueArray list;
        // The iterable is drained completely before the first item is converted, so an invalid
        // usage is reported after the script's iterator has finished.
        javascript::IterableToList(runtime, value, list);
        uint32_t usages = 0;
        for (const javascript::Value& item : list)
            usages |= 1u << EnumArgument(context, item, KeyUsageNames, KeyUsageCount, "KeyUsage", method);
        return usages;
    }

    // An object is stored unread, and its members are fetched later by NormalizeAlgorithm.
    // Anything else becomes text at once: undefined turns into "undefined", which no table lists,
    // and ends as NotSupportedError instead of a TypeError.
    AlgorithmIdentifier ToAlgorithmIdentifier(javascript::Runtime* runtime, const javascript::Value& value)
    {
        AlgorithmIdentifier identifier;
        if (value.IsObject())
            identifier.object = value;
        else
            identifier.text = TextOf(runtime, value);
        return identifier;
    }

    // Just undefined counts as missing. A null goes back to the caller and meets the member's own
    // conversion, where it may become 0, "null" or a type error. Each call performs a new property
    // read that script can observe.
    javascript::Value GetDictionaryMember(javascript::Runtime* runtime, javascript::Object* dictionary,
                                          core::StringView member, core::StringView dictionaryName, bool required,
                                          core::StringView method)
    {
        javascript::Value value = GetNamed(runtime, javascript::Value::FromCell(dictionary), member);
        if (value.IsUndefined() && required)
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': {1}: {2}: Missing required property", method,
                dictionaryName, member));
        return value;
    }

    // The counterpart of BufferSourceArgument for dictionary members; the message names the
    // dictionary and member in place of a parameter number.
    core::Array<uint8_t> BufferSourceMember(javascript::Runtime* runtime, const javascript::Value& value,
                                            core::StringView member, core::StringView dictionaryName,
                                            core::StringView method)
    {
        core::Array<uint8_t> bytes;
        if (!CopyBufferSource(value, bytes))
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': {1}: {2}: Not a BufferSource", method, dictionaryName,
                member));
        return bytes;
    }

    // Rounds toward zero before the range test: with a maximum of 255, 255.9 gives 255, 256 throws
    // and -0.5 becomes 0. The maximum must fit in 32 bits, as the test is what keeps the final
    // cast defined.
    uint32_t EnforceRangeArgument(javascript::Runtime* runtime, const javascript::Value& value, double maximum,
                                  core::StringView contextText)
    {
        const double number = javascript::ToNumber(runtime, value);
        const double truncated = number < 0 ? std::ceil(number) : std::floor(number);
        // NaN needs its own test, since both comparisons are false for it. The infinities are
        // caught by the comparisons.
        if (std::isnan(number) || truncated < 0 || truncated > maximum)
            runtime->ThrowTypeError(core::FormatToString("{0} is outside the range of the type.", contextText));
        return static_cast<uint32_t>(truncated);
    }

    // Sets present to tell an omitted optional member from an explicit 0, as both return 0. A null
    // member counts as present, because ToNumber turns it into 0.
    uint32_t EnforceRangeMember(javascript::Runtime* runtime, javascript::Object* dictionary, core::StringView member,
                                double maximum, core::StringView dictionaryName, bool required,
                                core::StringView method, bool& present)
    {
        const javascript::Value value = GetDictionaryMember(runtime, dictionary, member, dictionaryName, required, method);
        present = !value.IsUndefined();
        if (!present)
            return 0;
        // Forms the start of the sentence that EnforceRangeArgument finishes with "is outside the
        // range of the type."
        const core::String contextText = core::FormatToString("Failed to execute '{0}' on 'SubtleCrypto': {1}: {2}",
                                                              method, dictionaryName, member);
        return EnforceRangeArgument(runtime, value, maximum, contextText.View());
    }

    // ---- normalisation

    NormalizedAlgorithm NormalizeAlgorithm(javascript::Runtime* runtime, const AlgorithmIdentifier& algorithm,
                                           Operation operation, core::StringView method)
    {
        // A name given as text is wrapped in an object with just that property, so both forms take
        // the same path. "AES-CBC" as bare text for encryption thus passes the name lookup and
        // then fails on the missing iv.
        javascript::Value objectValue = algorithm.object;
        if (!objectValue.IsObject())
        {
            javascript::Object* made = NewPlainObject(runtime);
            objectValue = javascript::Value::FromCell(made);
            made->DefineDataProperty("name", StringValue(runtime, algorithm.text.View()),
                                     javascript::PropertyAttribute::Default);
        }
        javascript::Object* object = static_cast<javascript::Object*>(objectValue.AsCell());
        const javascript::Value nameValue = GetNamed(runtime, objectValue, "name");
        // Tested before the text conversion, which would turn undefined into an ordinary string
        // and report an unknown algorithm instead of a missing name.
        if (nameValue.IsUndefined())
            runtime->ThrowTypeError(core::FormatToString(
                "Failed to execute '{0}' on 'SubtleCrypto': Algorithm: name: Missing or not a string", method));
        const core::String name = TextOf(runtime, nameValue);
        const TableEntry* table = nullptr;
        uint64_t count = 0;
        // The operation picks the table, so one name may be accepted for one operation and refused
        // for another, or need different members.
        TableOf(operation, table, count);
        const TableEntry* entry = nullptr;
        for (uint64_t i = 0; i < count && entry == nullptr; ++i)
            if (EqualsIgnoringAsciiCase(name.View(), core::StringView(table[i].name)))
                entry = &table[i];
        // Thrown before any parameter is read, so an unsupported algorithm does not trigger the
        // getters of its other members.
        if (entry == nullptr)
            ThrowDOMException(runtime, "NotSupportedError",
                              core::FormatToString("Failed to execute '{0}' on 'SubtleCrypto': Algorithm: Unrecognized name",
                                                   method)
                                  .View());

        NormalizedAlgorithm result;
        const core::StringView dictionary(DictionaryNames[static_cast<uint8_t>(entry->dictionary)]);
        // The hash is only collected while the members are read and is normalised after the
        // switch. Errors in the algorithm's own members therefore come before errors about the
        // hash's name.
        bool hasHashMember = false;
        AlgorithmIdentifier hashIdentifier;
        auto readHash = [&]() {
            const javascript::Value value = GetDictionaryMember(runtime, object, "hash", dictionary, true, method);
            hashIdentifier = ToAlgorithmIdentifier(runtime, value);
            hasHashMember = true;
        };
        // Returns whether the member was there. Calls with required set ignore the result, as a
        // missing member has thrown by then.
        auto readBytes = [&](core::StringView member, bool required, core::Array<uint8_t>& out) {
            const javascript::Value value = GetDictionaryMember(runtime, object, member, dictionary, required, method);
            if (value.IsUndefined())
                return false;
            out = BufferSourceMember(runtime, value, member, dictionary, method);
            return true;
        };
        auto readText = [&](core::StringView member, core::String& out) {
            const javascript::Value value = GetDictionaryMember(runtime, object, member, dictionary, true, method);
            out = TextOf(runtime, value);
        };
        // Within each case the members are read in alphabetical order, for example hash,
        // iterations, salt. Script can observe that order through getters and through which error
        // comes first, so keep it when adding a member.
        switch (entry->dictionary)
        {
        case Dictionary::None:
            break;
        case Dictionary::AesCtrParams:
            readBytes("counter", true, result.counter);
            // The limit is the range of an 8-bit integer: 300 is a TypeError here. Whether a value
            // inside the range suits the cipher is not decided in this function.
            result.length = EnforceRangeMember(runtime, object, "length", 255, dictionary, true, method, result.hasLength);
            break;
        case Dictionary::AesCbcParams:
            readBytes("iv", true, result.iv);
            break;
        case Dictionary::AesGcmParams:
            // Optional, so its presence is recorded: an empty buffer and an omitted member both
            // leave no bytes.
            result.hasAdditionalData = readBytes("additionalData", false, result.additionalData);
            readBytes("iv", true, result.iv);
            result.tagLength =
                EnforceRangeMember(runtime, object, "tagLength", 255, dictionary, false, method, result.hasTagLength);
            break;
        case Dictionary::AesKeyGenParams:
        case Dictionary::AesDerivedKeyParams:
            // Checks the 16-bit range and no more, so a length of 100 passes this point although
            // AES has no such key size.
            result.length = EnforceRangeMember(runtime, object, "length", 65535, dictionary, true, method, result.hasLength);
            break;
        case Dictionary::HmacKeyGenParams:
        case Dictionary::HmacImportParams:
            readHash();
            // Optional for HMAC; hasLength tells the caller whether the script chose a length.
            result.length =
                EnforceRangeMember(runtime, object, "length", 4294967295.0, dictionary, false, method, result.hasLength);
            break;
        case Dictionary::EcKeyGenParams:
        case Dictionary::EcKeyImportParams:
            readText("namedCurve", result.namedCurve);
            break;
        case Dictionary::EcdsaParams:
            readHash();
            break;
        case Dictionary::EcdhKeyDeriveParams:
        {
            const javascript::Value value = GetDictionaryMember(runtime, object, "public", dictionary, true, method);
            CryptoKeyObject* key = AsCryptoKey(value);
            if (key == nullptr)
                runtime->ThrowTypeError(core::FormatToString(
                    "Failed to execute '{0}' on 'SubtleCrypto': EcdhKeyDeriveParams: public: Not a CryptoKey", method));
            // Held through a CellRef, so the result does not depend on the script's dictionary to
            // keep the key.
            result.publicKey = javascript::CellRef(key);
            break;
        }
        case Dictionary::HkdfParams:
            readHash();
            readBytes("info", true, result.info);
            readBytes("salt", true, result.salt);
            break;
        case Dictionary::Pbkdf2Params:
        {
            readHash();
            // Needed just to satisfy the call: iterations is required, so its absence throws and
            // the flag tells nothing new.
            bool present = false;
            result.iterations =
                EnforceRangeMember(runtime, object, "iterations", 4294967295.0, dictionary, true, method, present);
            readBytes("salt", true, result.salt);
            break;
        }
        }
        // Taken from the table, not from the script, so "aes-gcm" comes out as "AES-GCM" and later
        // code can compare names exactly.
        result.name = core::String(core::StringView(entry->name));
        if (hasHashMember)
        {
            // Recurses once: a digest entry has no dictionary, so the inner call reads a name and
            // no hash of its own. The canonical name it returns is then turned into a position in
            // HashAlgorithmNames.
            const NormalizedAlgorithm hash = NormalizeAlgorithm(runtime, hashIdentifier, Operation::Digest, method);
            result.hash = FindName(hash.name.View(), HashAlgorithmNames, 4);
            result.hasHash = true;
        }
        return result;
    }

    // Tries the wrapping table first, then the encryption table: "AES-KW" returns from the first
    // attempt, "AES-GCM" from the second. With an algorithm object the name is read again on the
    // second attempt, so its getter can run twice.
    NormalizedAlgorithm NormalizeWrapAlgorithm(javascript::Runtime* runtime, const AlgorithmIdentifier& algorithm,
                                               core::StringView method)
    {
        try
        {
            // Any script exception from this attempt is dropped, including one thrown by a getter.
            // Other exception types pass through.
            return NormalizeAlgorithm(runtime, algorithm, Operation::Wrap, method);
        }
        catch (const javascript::ThrownValue&)
        {
        }
        // Outside the try block, so when both attempts fail the script sees this one's error.
        return NormalizeAlgorithm(runtime, algorithm, Operation::Encrypt, method);
    }

    // ---- JSON Web Keys

    JsonWebKey ReadJsonWebKey(javascript::Runtime* runtime, const javascript::Value& value)
    {
        // A null or undefined value is returned as this untouched record, like an empty
        // dictionary; missing members are then reported by the checks on the individual members.
        JsonWebKey jwk;
        if (value.IsNullish())
            return jwk;
        if (!value.IsObject())
            runtime->ThrowTypeError("Failed to execute 'importKey' on 'SubtleCrypto': The provided value is not of "
                                    "type '(ArrayBuffer or ArrayBufferView or JsonWebKey)'.");
        // Ties a member name to its place in the record. Both pointers are set or both are null,
        // which is why the loop tests text alone before writing through the two; null marks
        // members that are dropped or have a branch of their own.
        struct TextMember
        {
            const char* name;
            bool* present;
            core::String* text;
        };
        // RSA members are converted, as the dictionary requires, and dropped.
        core::String dropped;
        // Listed alphabetically, which is the order in which the script's getters run. The
        // pointers lead into the local record and are used just within this function.
        const TextMember members[] = {
            {"alg", &jwk.hasAlg, &jwk.alg}, {"crv", &jwk.hasCrv, &jwk.crv},     {"d", &jwk.hasD, &jwk.d},
            {"dp", nullptr, nullptr},       {"dq", nullptr, nullptr},          {"e", nullptr, nullptr},
            {"ext", nullptr, nullptr},      {"k", &jwk.hasK, &jwk.k},           {"key_ops", nullptr, nullptr},
            {"kty", &jwk.hasKty, &jwk.kty}, {"n", nullptr, nullptr},           {"oth", nullptr, nullptr},
            {"p", nullptr, nullptr},        {"q", nullptr, nullptr},           {"qi", nullptr, nullptr},
            {"use", &jwk.hasUse, &jwk.use}, {"x", &jwk.hasX, &jwk.x},           {"y", &jwk.hasY, &jwk.y}};
        for (const TextMember& member : members)
        {
            const core::StringView name(member.name);
            const javascript::Value item = GetNamed(runtime, value, name);
            // Null is not skipped: a text member set to null is recorded as present with the text
            // "null".
            if (item.IsUndefined())
                continue;
            if (name == core::StringView("ext"))
            {
                jwk.hasExt = true;
                // Plain truthiness, so the string "false" counts as true.
                jwk.ext = javascript::ToBoolean(item);
            }
            else if (name == core::StringView("key_ops"))
            {
                if (!item.IsObject())
                    ThrowSequenceError(runtime, "importKey");
                javascript::ValueArray list;
                javascript::IterableToList(runtime, item, list);
                // Repeated and unknown operations are kept as they come, because CheckJwkUse has
                // to see duplicates in order to refuse them.
                for (const javascript::Value& entry : list)
                    jwk.keyOps.PushBack(TextOf(runtime, entry));
                jwk.hasKeyOps = true;
            }
            else if (name == core::StringView("oth"))
            {
                if (!item.IsObject())
                    ThrowSequenceError(runtime, "importKey");
                javascript::ValueArray list;
                javascript::IterableToList(runtime, item, list);
                for (const javascript::Value& entry : list)
                {
                    // A null or undefined entry stands for an empty dictionary and has no members
                    // to convert; other primitives are a TypeError.
                    if (entry.IsNullish())
                        continue;
                    if (!entry.IsObject())
                        runtime->ThrowTypeError("Failed to execute 'importKey' on 'SubtleCrypto': The provided value "
                                                "is not of type 'RsaOtherPrimesInfo'.");
                    // Converted for the effects alone: getters and toString run and may throw, but
                    // the text goes unused.
                    for (const char* prime : {"d", "r", "t"})
                    {
                        const javascript::Value part = GetNamed(runtime, entry, prime);
                        if (!part.IsUndefined())
                            dropped = TextOf(runtime, part);
                    }
                }
            }
            else
            {
                core::String text = TextOf(runtime, item);
                if (member.text != nullptr)
                {
                    *member.present = true;
                    *member.text = static_cast<core::String&&>(text);
                }
                else
                    dropped = static_cast<core::String&&>(text);
            }
        }
        return jwk;
    }

    // Compares the key's own restrictions with what the call asks for and throws DataError on a
    // conflict. A restriction the key does not state is not enforced. The usages are a mask as
    // built by KeyUsagesArgument.
    void CheckJwkUse(javascript::Runtime* runtime, const JsonWebKey& jwk, core::StringView expectedUse, uint32_t usages,
                     bool extractable)
    {
        // Skipped when no usages are requested, since then there is nothing for "use" to
        // contradict.
        if (usages != 0 && jwk.hasUse && !jwk.use.View().Equals(expectedUse))
            ThrowDOMException(runtime, "DataError",
                              "The JWK \"use\" member was inconsistent with that specified by the Web Crypto call.");
        // A list that is present but empty differs from an absent one: it allows nothing, so any
        // requested usage fails below.
        if (jwk.hasKeyOps)
        {
            uint32_t listed = 0;
            for (uint64_t i = 0; i < jwk.keyOps.Count(); ++i)
            {
                // Compares each operation with those before it, as text, so a repeated name is
                // refused even if it is not a known usage.
                for (uint64_t j = 0; j < i; ++j)
                    if (jwk.keyOps[j].View().Equals(jwk.keyOps[i].View()))
                        ThrowDOMException(runtime, "DataError", "The JWK \"key_ops\" member has a value twice.");
                const int32_t usage = FindName(jwk.keyOps[i].View(), KeyUsageNames, KeyUsageCount);
                // Unknown operation names are ignored instead of failing the import.
                if (usage >= 0)
                    listed |= 1u << usage;
            }
            // Requested usages must be a subset of the listed ones. Asking for binary 011 with 001
            // listed leaves 010 and throws; listed usages that were not requested do no harm.
            if ((usages & ~listed) != 0)
                ThrowDOMException(runtime, "DataError",
                                  "The JWK \"key_ops\" member was inconsistent with that specified by the Web Crypto "
                                  "call.");
        }
        // An explicit false forbids importing the key as extractable; a missing or true "ext"
        // permits either choice.
        if (jwk.hasExt && !jwk.ext && extractable)
            ThrowDOMException(runtime, "DataError",
                              "The JWK \"ext\" member was inconsistent with that specified by the Web Crypto call.");
    }

    // Translates the URL alphabet to the standard one, restores the padding and leaves the rest to
    // core::Base64. Returns false for malformed text, without throwing.
    bool Base64UrlDecode(core::StringView text, core::Array<uint8_t>& out)
    {
        const uint64_t length = text.Length();
        // A remainder of one character carries 6 bits, too few for a byte, so no valid unpadded
        // text has this length.
        if (length % 4 == 1)
            return false;
        core::String padded;
        for (uint64_t i = 0; i < length; ++i)
        {
            char c = text.Data()[i];
            // '+', '/' and '=' are not in this set and are refused below, so standard or padded
            // base64 does not get through.
            const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
            if (c == '-')
                c = '+';
            else if (c == '_')
                c = '/';
            else if (!plain)
                return false;
            padded.AppendView(core::StringView(&c, &c + 1));
        }
        // Adds one or two signs, as a remainder of 1 was excluded: "-_8" has become "+/8" and ends
        // as "+/8=".
        while (padded.Length() % 4 != 0)
            padded.AppendView(core::StringView("="));
        return core::Base64::Decode(padded.View(), out);
    }

    // The reverse of Base64UrlDecode: the bytes FB FF encode as "+/8=" and come out as "-_8".
    // Empty input gives empty text.
    core::String Base64UrlEncode(const core::Array<uint8_t>& bytes)
    {
        const core::String standard = core::Base64::Encode(bytes.Data(), bytes.Count());
        core::String text;
        for (const char c : standard.View())
        {
            if (c == '=')
                continue;
            const char mapped = c == '+' ? '-' : c == '/' ? '_' : c;
            text.AppendView(core::StringView(&mapped, &mapped + 1));
        }
        return text;
    }

    // An absent member fails with the same DataError as an undecodable one, so call this just for
    // members the key type requires.
    core::Array<uint8_t> DecodeJwkMember(javascript::Runtime* runtime, bool present, const core::String& text,
                                         core::StringView member)
    {
        core::Array<uint8_t> bytes;
        if (!present || !Base64UrlDecode(text.View(), bytes))
            ThrowDOMException(
                runtime, "DataError",
                core::FormatToString("The JWK member \"{0}\" could not be base64url decoded or contained padding.", member)
                    .View());
        return bytes;
    }

    // For HMAC the hash index picks the name and lengthBits is ignored; otherwise the length and
    // mode form it, so 256 with mode index 2 gives "A256GCM". Pass just HMAC or AES algorithms, as
    // anything but HMAC is named as an AES mode.
    core::String JwkAlgName(int32_t algorithm, uint32_t lengthBits, int32_t hash)
    {
        if (algorithm == AlgorithmHmac)
        {
            static const char* const Names[4] = {"HS1", "HS256", "HS384", "HS512"};
            // The mask keeps the index inside the four names. The hash must use the same order as
            // they do: 1 gives "HS256".
            return core::String(core::StringView(Names[hash & 3]));
        }
        static const char* const Modes[4] = {"CTR", "CBC", "GCM", "KW"};
        // The low two bits of the algorithm value choose the mode, so the values of the AES
        // algorithms must keep the order of Modes.
        return core::FormatToString("A{0}{1}", lengthBits, core::StringView(Modes[algorithm & 3]));
    }
}
