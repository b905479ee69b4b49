// The Crypto, SubtleCrypto and CryptoKey wrappers, the key record's getters and the name tables
// of Web Crypto.

#include "browser/scripting/bindings/BindingSupport.h"
#include "browser/scripting/bindings/InterfaceTable.h"
#include "browser/scripting/engine/ScriptWindow.h"
#include "browser/scripting/crypto/WebCrypto.h"
#include "browser/scripting/crypto/WebCryptoRecords.h"
#include "javascript/builtins/ArrayObject.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Heap.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting::webcrypto
{
    // Gives script its crypto, subtle and key objects, and keeps the tables that turn Web Crypto
    // names into small indices and back. Constructors stamp an object with a class brand, and the
    // receiver checks compare that brand before casting. A key record keeps its facts in plain
    // fields, which the operations consult; the algorithm and usages objects that script sees are
    // built from those fields on first read and then cached. Setup has an order:
    // DefineCryptoAccessors fills the prototypes, and RemoveSubtleCrypto, where it is wanted, has
    // to run after it. Table order matters, since keys store the indices.
    const char* const CryptoAlgorithmNames[AlgorithmCount] = {"AES-CTR", "AES-CBC", "AES-GCM", "AES-KW", "HMAC",
                                                              "ECDSA",   "ECDH",    "HKDF",    "PBKDF2"};
    // A position here doubles as the hash number passed to ComputeDigest, and deriveKey takes 2
    // and above to mean SHA-384 or SHA-512. Reordering the entries would change which digest a
    // name selects.
    const char* const HashAlgorithmNames[4] = {"SHA-1", "SHA-256", "SHA-384", "SHA-512"};
    const char* const NamedCurveNames[3] = {"P-256", "P-384", "P-521"};
    // Position 3, "jwk", is compared as a literal by import, export, wrap and unwrap, so inserting
    // a format before it would break those tests.
    const char* const KeyFormatNames[4] = {"raw", "spki", "pkcs8", "jwk"};
    // Entry i names bit i of a key's usages mask: a mask of 5 has bits 0 and 2 set and reads back
    // as "encrypt" and "sign".
    const char* const KeyUsageNames[KeyUsageCount] = {
        "encrypt",  "decrypt",   "sign",           "verify",          "deriveKey",      "deriveBits",
        "wrapKey", "unwrapKey", "encapsulateKey", "encapsulateBits", "decapsulateKey", "decapsulateBits"};

    namespace
    {
        constexpr uint32_t CryptoPrototypeId = 154;
        // Has to stay equal to SubtleCryptoInterface in SubtleCrypto.cpp. That index picks the
        // prototype the methods are put on, this one the prototype the subtle object gets.
        constexpr uint32_t SubtleCryptoPrototypeId = 263;
        constexpr uint32_t CryptoKeyPrototypeId = 264;

        // Class brands: the address of each tag is what the receiver checks compare.
        const uint8_t CryptoBrand = 0;
        const uint8_t SubtleCryptoBrand = 0;
        const uint8_t CryptoKeyBrand = 0;

        // Tests in the order the casts need: an object value, then a cell of kind Object, and then
        // its extension pointer. An object that script creates with CryptoKey.prototype as its
        // prototype fails, because the brand is set by the constructor and is not inherited.
        bool HasBrand(const javascript::Value& value, const uint8_t* brand) noexcept
        {
            return value.IsObject() && value.AsCell()->GetCellKind() == javascript::CellKind::Object &&
                   static_cast<javascript::Object*>(value.AsCell())->Extension() == brand;
        }

        // Empties the field before the old value is destroyed at the end of the scope, so whatever
        // that destruction sets off finds an undefined field and not a value half released.
        void ReleaseCachedValue(javascript::Value& value) noexcept
        {
            javascript::Value doomed(static_cast<javascript::Value&&>(value));
            value = javascript::Value();
        }

        // The receiver check of the key getters. It throws a TypeError for a foreign receiver, so
        // callers use the result without a null test.
        CryptoKeyObject* ThisCryptoKey(const javascript::CallContext& context)
        {
            CryptoKeyObject* key = AsCryptoKey(*context.thisValue);
            if (key == nullptr)
                context.runtime->ThrowTypeError("Illegal invocation");
            return key;
        }
    }

    // Linear search that returns the table position, or -1 when the name is absent. Callers use
    // the result as an index or a hash number, so they depend on normalisation having settled the
    // name first.
    int32_t FindName(core::StringView name, const char* const* table, uint32_t count) noexcept
    {
        for (uint32_t i = 0; i < count; ++i)
            if (name.Equals(core::StringView(table[i])))
                return static_cast<int32_t>(i);
        return -1;
    }

    // Bytes needed for one field element of the curve at this index of NamedCurveNames. P-521
    // gives 66 because 521 bits fill 65 bytes and one bit more. Other indices, -1 included, also
    // give 66, so the curve has to be resolved beforehand.
    uint64_t CurveByteLength(int32_t curve) noexcept { return curve == 0 ? 32 : curve == 1 ? 48 : 66; }

    javascript::Object* NewPlainObject(javascript::Runtime* runtime)
    {
        return javascript::Object::New(runtime,
                                       runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ObjectPrototype));
    }

    CryptoObject::CryptoObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        // The cast only fits the setter's parameter type. The tag serves as an address and is not
        // written through.
        SetExtension(const_cast<uint8_t*>(&CryptoBrand));
    }

    CryptoObject::~CryptoObject() = default;

    // Reports the subtle object to the heap's visitor. A further field that holds a cell would
    // have to be visited here and released in Clear.
    void CryptoObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        if (subtle.IsObject())
            visitor.VisitCell(subtle.AsCell());
    }

    void CryptoObject::Clear() noexcept
    {
        javascript::Object::Clear();
        ReleaseCachedValue(subtle);
    }

    // Keeps no cells of its own, so it needs no Trace or Clear beyond the base class's.
    SubtleCryptoObject::SubtleCryptoObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&SubtleCryptoBrand));
    }

    CryptoKeyObject::CryptoKeyObject(javascript::Runtime* runtime, javascript::Object* prototype)
        : javascript::Object(runtime, prototype)
    {
        SetKind(javascript::ObjectKind::Host);
        SetExtension(const_cast<uint8_t*>(&CryptoKeyBrand));
    }

    CryptoKeyObject::~CryptoKeyObject() = default;

    void CryptoKeyObject::Trace(javascript::Visitor& visitor)
    {
        javascript::Object::Trace(visitor);
        // Both caches stay undefined until their getters first run, hence the object tests before
        // AsCell.
        if (algorithmValue.IsObject())
            visitor.VisitCell(algorithmValue.AsCell());
        if (usagesValue.IsObject())
            visitor.VisitCell(usagesValue.AsCell());
    }

    void CryptoKeyObject::Clear() noexcept
    {
        javascript::Object::Clear();
        ReleaseCachedValue(algorithmValue);
        ReleaseCachedValue(usagesValue);
    }

    // Returns null for anything but a branded key, and leaves the choice of error to the caller.
    CryptoKeyObject* AsCryptoKey(const javascript::Value& value) noexcept
    {
        return HasBrand(value, &CryptoKeyBrand) ? static_cast<CryptoKeyObject*>(value.AsCell()) : nullptr;
    }

    bool IsSubtleCrypto(const javascript::Value& value) noexcept { return HasBrand(value, &SubtleCryptoBrand); }

    // Fills in the facts common to all keys. Key material, hash, length and curve are not set
    // here, so the caller has to supply those its algorithm uses before the key reaches an
    // operation or the algorithm getter.
    javascript::CellRef NewCryptoKey(const javascript::CallContext& context, core::StringView type, int32_t algorithm,
                                     bool extractable, uint32_t usages)
    {
        ScriptWindow& window = CurrentWindowOrThrow(context);
        javascript::Runtime* runtime = context.runtime;
        javascript::CellRef made(runtime->GetHeap().NewCell<CryptoKeyObject>(
            runtime, InterfacePrototype(window, CryptoKeyPrototypeId)));
        CryptoKeyObject* key = made.As<CryptoKeyObject>();
        key->type = core::String(type);
        key->algorithm = algorithm;
        key->extractable = extractable;
        key->usages = usages;
        return made;
    }

    // Builds the object behind key.algorithm. For an HMAC key with SHA-256 and length 512 it is
    // {name: "HMAC", hash: {name: "SHA-256"}, length: 512}. The stored indices go straight into
    // the name tables, so they have to be valid. The CellRefs hold the new objects while later
    // allocations run.
    javascript::Value BuildKeyAlgorithm(javascript::Runtime* runtime, CryptoKeyObject* key)
    {
        const javascript::CellRef object(NewPlainObject(runtime));
        javascript::Object* algorithm = object.As<javascript::Object>();
        algorithm->DefineDataProperty("name", StringValue(runtime, CryptoAlgorithmNames[key->algorithm]),
                                      AllAttributes);
        if (key->algorithm == AlgorithmHmac)
        {
            const javascript::CellRef hash(NewPlainObject(runtime));
            hash.As<javascript::Object>()->DefineDataProperty(
                "name", StringValue(runtime, HashAlgorithmNames[key->hash]), AllAttributes);
            algorithm->DefineDataProperty("hash", javascript::Value::FromCell(hash.Get()), AllAttributes);
        }
        // Relies on the four AES kinds and HMAC coming first in the numbering. HKDF and PBKDF2
        // keys pass none of these tests and show a name alone.
        if (key->algorithm <= AlgorithmHmac)
            algorithm->DefineDataProperty("length", javascript::Value::Number(key->length), AllAttributes);
        if (key->algorithm == AlgorithmEcdsa || key->algorithm == AlgorithmEcdh)
            algorithm->DefineDataProperty("namedCurve", StringValue(runtime, NamedCurveNames[key->namedCurve]),
                                          AllAttributes);
        return javascript::Value::FromCell(algorithm);
    }

    // Gate that the key-using operations pass first: the key has to belong to the algorithm named
    // in the call, and then carry the usage bit. An AES-CBC key used with AES-GCM fails the first
    // test even if it permits "encrypt".
    void CheckKeyUse(javascript::Runtime* runtime, CryptoKeyObject* key, core::StringView name, uint32_t usage)
    {
        if (!name.Equals(core::StringView(CryptoAlgorithmNames[key->algorithm])))
            ThrowDOMException(runtime, "InvalidAccessError", "The requested operation is not valid for the provided key.");
        if ((key->usages & usage) == 0)
            ThrowDOMException(runtime, "InvalidAccessError", "key.usages does not permit this operation.");
    }

    namespace
    {
        void SubtleGetter(javascript::Value* out, javascript::CallContext* context)
        {
            // Throws for a foreign receiver, which is what makes the cast below valid.
            ThisCrypto(*context);
            *out = static_cast<CryptoObject*>(context->thisValue->AsCell())->subtle;
        }

        void KeyTypeGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = StringValue(context->runtime, ThisCryptoKey(*context)->type.View());
        }

        void KeyExtractableGetter(javascript::Value* out, javascript::CallContext* context)
        {
            *out = javascript::Value::Boolean(ThisCryptoKey(*context)->extractable);
        }

        void KeyAlgorithmGetter(javascript::Value* out, javascript::CallContext* context)
        {
            CryptoKeyObject* key = ThisCryptoKey(*context);
            // Built once, so repeated reads give script the same object. Changes that script makes
            // to it do not reach the fields that CheckKeyUse reads.
            if (key->algorithmValue.IsUndefined())
                key->algorithmValue = BuildKeyAlgorithm(context->runtime, key);
            *out = key->algorithmValue;
        }

        void KeyUsagesGetter(javascript::Value* out, javascript::CallContext* context)
        {
            CryptoKeyObject* key = ThisCryptoKey(*context);
            if (key->usagesValue.IsUndefined())
            {
                javascript::Runtime* runtime = context->runtime;
                const javascript::CellRef list(runtime->GetHeap().NewCell<javascript::ArrayObject>(
                    runtime, runtime->CurrentRealm()->Fixed(javascript::FixedIntrinsic::ArrayPrototype)));
                // Walking the bits lists usages in table order whatever order script asked for
                // them in. A key with no usages gets an empty array.
                for (uint32_t bit = 0; bit < KeyUsageCount; ++bit)
                    if ((key->usages & (1u << bit)) != 0)
                        list.As<javascript::ArrayObject>()->Push(StringValue(runtime, KeyUsageNames[bit]));
                key->usagesValue = javascript::Value::FromCell(list.Get());
            }
            *out = key->usagesValue;
        }
    }

    void DefineCryptoAccessors(javascript::Runtime* runtime, ScriptWindow& window)
    {
        // With a null setter and no Writable flag, the properties are read-only accessors.
        constexpr uint8_t Getter = javascript::PropertyAttribute::Enumerable | javascript::PropertyAttribute::Configurable;
        if (javascript::Object* crypto = InterfacePrototype(window, CryptoPrototypeId))
            runtime->DefineNativeAccessor(crypto, "subtle", &SubtleGetter, nullptr, Getter, nullptr);
        if (javascript::Object* key = InterfacePrototype(window, CryptoKeyPrototypeId))
        {
            runtime->DefineNativeAccessor(key, "type", &KeyTypeGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(key, "extractable", &KeyExtractableGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(key, "algorithm", &KeyAlgorithmGetter, nullptr, Getter, nullptr);
            runtime->DefineNativeAccessor(key, "usages", &KeyUsagesGetter, nullptr, Getter, nullptr);
        }
    }
}

namespace browser::scripting
{
    // Throws unless the receiver is a branded Crypto object. It returns nothing, so callers cast
    // the receiver themselves afterwards.
    void ThisCrypto(const javascript::CallContext& context)
    {
        if (!webcrypto::HasBrand(*context.thisValue, &webcrypto::CryptoBrand))
            context.runtime->ThrowTypeError("Illegal invocation");
    }

    // Creates the pair and hands the subtle object's reference to the crypto object, which keeps
    // it alive from then on. Holding crypto in a CellRef protects it during the second allocation.
    javascript::CellRef NewCryptoObjects(javascript::Runtime* runtime, ScriptWindow& window)
    {
        javascript::CellRef crypto(runtime->GetHeap().NewCell<webcrypto::CryptoObject>(
            runtime, InterfacePrototype(window, webcrypto::CryptoPrototypeId)));
        javascript::CellRef subtle(runtime->GetHeap().NewCell<webcrypto::SubtleCryptoObject>(
            runtime, InterfacePrototype(window, webcrypto::SubtleCryptoPrototypeId)));
        crypto.As<webcrypto::CryptoObject>()->subtle = javascript::Value(static_cast<javascript::CellRef&&>(subtle));
        return crypto;
    }

    // Takes the subtle getter and the two interface names away from script. The crypto object
    // stays and still holds its subtle object, but the getter that led to it is gone. Run before
    // DefineCryptoAccessors, it would have its first deletion undone.
    void RemoveSubtleCrypto(javascript::Runtime* runtime, javascript::Object* global, ScriptWindow& window)
    {
        if (javascript::Object* crypto = InterfacePrototype(window, webcrypto::CryptoPrototypeId))
            crypto->Delete(runtime->Intern("subtle").Get());
        // A null global skips the interface names; the getter has been deleted by then regardless.
        if (global != nullptr)
        {
            global->Delete(runtime->Intern("SubtleCrypto").Get());
            global->Delete(runtime->Intern("CryptoKey").Get());
        }
    }
}
