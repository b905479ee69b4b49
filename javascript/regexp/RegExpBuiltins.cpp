#include "javascript/regexp/RegExpBuiltins.h"

#include "core/Format.h"
#include "javascript/regexp/RegExpObject.h"
#include "javascript/regexp/RegExpProtocol.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/CharacterPredicates.h"
#include "javascript/runtime/Functions.h"
#include "javascript/runtime/Inspector.h"
#include "javascript/runtime/Realm.h"
#include "javascript/runtime/Runtime.h"
#include "javascript/builtins/IntrinsicSlots.h"

namespace javascript
{
    const RegExpFlagRow RegExpFlagTable[8] = {
        {"hasIndices", u'd', static_cast<uint8_t>(WellKnown::HasIndices)},
        {"global", u'g', static_cast<uint8_t>(WellKnown::Global)},
        {"ignoreCase", u'i', static_cast<uint8_t>(WellKnown::IgnoreCase)},
        {"multiline", u'm', static_cast<uint8_t>(WellKnown::Multiline)},
        {"dotAll", u's', static_cast<uint8_t>(WellKnown::DotAll)},
        {"unicode", u'u', static_cast<uint8_t>(WellKnown::Unicode)},
        {"unicodeSets", u'v', static_cast<uint8_t>(WellKnown::UnicodeSets)},
        {"sticky", u'y', static_cast<uint8_t>(WellKnown::Sticky)},
    };

    namespace
    {
        constexpr uint8_t RegExpMethodAttributes = PropertyAttribute::Writable | PropertyAttribute::Configurable;

        [[noreturn]] void ThrowRegExpRequiresThis(Runtime* runtime, const char* method)
        {
            core::String message;
            core::Format(message, "RegExp.prototype.{0} requires that 'this' be a RegExp object",
                         core::StringView(method));
            runtime->ThrowTypeError(message.View());
        }

        RegExpObject* RequireRegExpThis(CallContext* context, const char* method)
        {
            RegExpObject* regexp = AsRegExpObject(*context->thisValue);
            if (regexp == nullptr)
                ThrowRegExpRequiresThis(context->runtime, method);
            return regexp;
        }

        void AppendRegExpHexEscape(Utf16Builder& out, uint32_t codePoint)
        {
            static const char digits[] = "0123456789abcdef";
            out.Append(u'\\');
            const int width = codePoint < 256 ? 2 : 4;
            out.Append(codePoint < 256 ? u'x' : u'u');
            for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
                out.Append(static_cast<char16_t>(digits[(codePoint >> shift) & 0xF]));
        }

        bool IsRegExpEscapeSyntaxCharacter(uint32_t c) noexcept
        {
            return c == u'$' || (c >= u'(' && c <= u'+') || c == u'.' || c == u'/' || c == u'?' ||
                   (c >= u'[' && c <= u'^') || (c >= u'{' && c <= u'}');
        }

        bool IsRegExpEscapeOtherPunctuator(uint32_t c) noexcept
        {
            return (c >= 0x21 && c <= 0x23) || (c >= 0x25 && c <= 0x27) || c == 0x2C || c == 0x2D ||
                   (c >= 0x3A && c <= 0x3E) || c == 0x40 || c == 0x60 || c == 0x7E;
        }
    }

    void ReturnThis(Value* out, CallContext* context) { *out = *context->thisValue; }

    void RegExpConstructor(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value& pattern = *context->Argument(0);
        const Value& flags = *context->Argument(1);
        const bool patternIsRegExp = IsRegExp(runtime, pattern);
        if (context->newTarget == nullptr && patternIsRegExp && flags.IsUndefined())
        {
            Value constructor;
            static_cast<Object*>(pattern.AsCell())->Get(constructor, runtime->WellKnownName(WellKnown::Constructor));
            if (constructor.IsObject() && constructor.AsCell() == context->callee)
            {
                *out = pattern;
                return;
            }
        }
        Value patternValue;
        Value flagsValue;
        if (RegExpObject* source = AsRegExpObject(pattern); source != nullptr && source->Source() != nullptr)
        {
            patternValue = Value::FromString(source->Source());
            flagsValue = flags.IsUndefined() ? Value::FromString(source->Flags()) : flags;
        }
        else if (patternIsRegExp)
        {
            Object* object = static_cast<Object*>(pattern.AsCell());
            object->Get(patternValue, runtime->WellKnownName(WellKnown::Source));
            if (flags.IsUndefined())
                object->Get(flagsValue, runtime->WellKnownName(WellKnown::Flags));
            else
                flagsValue = flags;
        }
        else
        {
            patternValue = pattern;
            flagsValue = flags;
        }
        Object* defaultPrototype = runtime->CurrentRealm()->Fixed(FixedIntrinsic::RegExpPrototype);
        CellRef prototype;
        if (context->newTarget != nullptr)
        {
            prototype = runtime->GetPrototypeFromConstructor(*context, defaultPrototype);
        }
        else
        {
            CallContext asConstruct = *context;
            asConstruct.newTarget = context->callee;
            prototype = runtime->GetPrototypeFromConstructor(asConstruct, defaultPrototype);
        }
        CellRef object(runtime->GetHeap().NewCell<RegExpObject>(runtime, prototype.As<Object>()));
        RegExpInitialize(runtime, object.As<RegExpObject>(), patternValue, flagsValue);
        *out = Value(std::move(object));
    }

    void RegExpEscape(Value* out, CallContext* context)
    {
        const Value& argument = *context->Argument(0);
        if (!argument.IsString())
            context->runtime->ThrowTypeError(core::StringView("RegExp.escape takes a string"));
        const PrimitiveString& text = *argument.AsString();
        const char16_t* data = text.Data();
        const uint64_t length = text.Length();
        Utf16Builder builder;
        for (uint64_t i = 0; i < length;)
        {
            uint32_t c = data[i];
            const bool first = i == 0;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && data[i + 1] >= 0xDC00 && data[i + 1] <= 0xDFFF)
            {
                c = 0x10000 + ((c - 0xD800) << 10) + (data[i + 1] - 0xDC00);
                i += 2;
            }
            else
            {
                ++i;
            }
            if (first && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            {
                AppendRegExpHexEscape(builder, c);
            }
            else if (c >= 0x09 && c <= 0x0D)
            {
                builder.Append(u'\\');
                builder.Append(u"tnvfr"[c - 0x09]);
            }
            else if (IsRegExpEscapeOtherPunctuator(c))
            {
                AppendRegExpHexEscape(builder, c);
            }
            else if (IsRegExpEscapeSyntaxCharacter(c))
            {
                builder.Append(u'\\');
                builder.Append(static_cast<char16_t>(c));
            }
            else if (IsWhiteSpace(c) || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 ||
                     (c >= 0xD800 && c <= 0xDFFF))
            {
                AppendRegExpHexEscape(builder, c);
            }
            else
            {
                builder.AppendCodePoint(c);
            }
        }
        *out = Value(builder.ToString());
    }

    void RegExpPrototypeExec(Value* out, CallContext* context)
    {
        RegExpObject* regexp = RequireRegExpThis(context, "exec");
        StringRef subject = ToString(context->runtime, *context->Argument(0));
        *out = RegExpBuiltinExec(context->runtime, regexp, subject.Get());
    }

    void RegExpPrototypeTest(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        Object* regexp = RegExpMethodThis(*context, core::StringView("test"));
        StringRef subject = ToString(runtime, *context->Argument(0));
        RegExpObject* pristine = IsPristineRegExp(runtime, regexp);
        if (pristine != nullptr && pristine->LastIndexSlot().IsNumber())
        {
            const uint32_t slots = 2 * (pristine->Program()->captureCount + 1);
            int32_t inlineCaptures[20];
            core::Array<int32_t> heapCaptures;
            int32_t* captures = inlineCaptures;
            if (slots > 20)
            {
                heapCaptures.Resize(slots);
                captures = heapCaptures.Data();
            }
            *out = Value::Boolean(RegExpBuiltinMatch(runtime, pristine, subject.Get(), captures));
            return;
        }
        *out = Value::Boolean(!RegExpExec(runtime, regexp, subject.Get()).IsNull());
    }

    void RegExpPrototypeToString(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        Object* regexp = RegExpMethodThis(*context, core::StringView("toString"));
        Value source;
        regexp->Get(source, runtime->WellKnownName(WellKnown::Source));
        StringRef pattern = ToString(runtime, source);
        StringRef flags = GetFlagsString(runtime, regexp);
        Utf16Builder builder;
        builder.Append(u'/');
        builder.Append(pattern->Data(), pattern->Length());
        builder.Append(u'/');
        builder.Append(flags->Data(), flags->Length());
        *out = Value(builder.ToString());
    }

    void RegExpPrototypeCompile(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        RegExpObject* regexp = RequireRegExpThis(context, "compile");
        const Value& pattern = *context->Argument(0);
        const Value& flags = *context->Argument(1);
        if (RegExpObject* source = AsRegExpObject(pattern); source != nullptr && source->Source() != nullptr)
        {
            if (!flags.IsUndefined())
                runtime->ThrowTypeError(core::StringView("Cannot supply flags when constructing one RegExp from another"));
            const Value patternText = Value::FromString(source->Source());
            const Value flagsText = Value::FromString(source->Flags());
            RegExpInitialize(runtime, regexp, patternText, flagsText);
        }
        else
        {
            RegExpInitialize(runtime, regexp, pattern, flags);
        }
        *out = *context->thisValue;
    }

    void RegExpFlagGetter(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const RegExpFlagRow& row = *static_cast<const RegExpFlagRow*>(
            static_cast<NativeFunction*>(context->callee)->Data());
        const Value& self = *context->thisValue;
        if (!self.IsObject())
        {
            core::String message;
            core::Format(message, "RegExp.prototype.{0} getter called on non-object {1}", core::StringView(row.name),
                         DescribeValue(runtime, self));
            runtime->ThrowTypeError(message.View());
        }
        if (RegExpObject* regexp = AsRegExpObject(self))
        {
            *out = Value::Boolean(regexp->Flags() != nullptr && StringContainsCodeUnit(*regexp->Flags(), row.letter));
            return;
        }
        if (self.AsCell() == runtime->CurrentRealm()->Fixed(FixedIntrinsic::RegExpPrototype))
        {
            *out = Value();
            return;
        }
        core::String message;
        core::Format(message, "RegExp.prototype.{0} getter called on non-RegExp object", core::StringView(row.name));
        runtime->ThrowTypeError(message.View());
    }

    void RegExpFlagsGetter(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        Object* regexp = RegExpMethodThis(*context, core::StringView("flags"));
        char16_t letters[8];
        uint64_t count = 0;
        for (const RegExpFlagRow& row : RegExpFlagTable)
        {
            Value value;
            regexp->Get(value, runtime->WellKnownName(static_cast<WellKnown>(row.wellKnown)));
            if (ToBoolean(value))
                letters[count++] = row.letter;
        }
        *out = Value(PrimitiveString::New(letters, count));
    }

    void RegExpSourceGetter(Value* out, CallContext* context)
    {
        Runtime* runtime = context->runtime;
        const Value& self = *context->thisValue;
        if (!self.IsObject())
        {
            core::String message;
            core::Format(message, "RegExp.prototype.source getter called on non-object {0}",
                         DescribeValue(runtime, self));
            runtime->ThrowTypeError(message.View());
        }
        if (RegExpObject* regexp = AsRegExpObject(self))
        {
            *out = regexp->Source() != nullptr ? Value(EscapeRegExpPattern(*regexp->Source()))
                                               : Value(PrimitiveString::New(u"(?:)", 4));
            return;
        }
        if (self.AsCell() == runtime->CurrentRealm()->Fixed(FixedIntrinsic::RegExpPrototype))
        {
            *out = Value(PrimitiveString::New(u"(?:)", 4));
            return;
        }
        runtime->ThrowTypeError(core::StringView("RegExp.prototype.source getter called on non-RegExp object"));
    }

    void InstallRegExp(Runtime* runtime)
    {
        Realm* realm = runtime->CurrentRealm();
        Object* prototype = realm->Fixed(FixedIntrinsic::RegExpPrototype);
        CellRef constructor = runtime->NewConstructor(core::StringView("RegExp"), RegExpConstructor, 2, prototype);
        runtime->DefineNativeMethodOnDemand(constructor.As<Object>(), core::StringView("escape"), RegExpEscape, 1, nullptr);
        CellRef exec = runtime->DefineNativeMethod(prototype, core::StringView("exec"), RegExpPrototypeExec, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("test"), RegExpPrototypeTest, 1, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("toString"), RegExpPrototypeToString, 0, nullptr);
        runtime->DefineNativeMethodOnDemand(prototype, core::StringView("compile"), RegExpPrototypeCompile, 2, nullptr);
        const struct
        {
            WellKnown key;
            NativeCallback callback;
            int32_t length;
        } protocol[] = {
            {WellKnown::SymbolMatch, RegExpSymbolMatch, 1},
            {WellKnown::SymbolSearch, RegExpSymbolSearch, 1},
            {WellKnown::SymbolReplace, RegExpSymbolReplace, 2},
            {WellKnown::SymbolSplit, RegExpSymbolSplit, 2},
            {WellKnown::SymbolMatchAll, RegExpSymbolMatchAll, 1},
        };
        for (const auto& method : protocol)
            runtime->DefineNativeMethodByKey(prototype, runtime->WellKnownName(method.key), method.callback,
                                             method.length, RegExpMethodAttributes);
        realm->SetIntrinsic(RegExpRealmSlot::Constructor, constructor.As<Object>());

        // %Iterator.prototype% comes from the iteration set-up, which runs earlier.
        Object* iteratorPrototype = realm->Intrinsic(IntrinsicSlot::IteratorPrototype);
        CellRef stringIterator(Object::New(
            runtime, iteratorPrototype != nullptr ? iteratorPrototype : realm->Fixed(FixedIntrinsic::ObjectPrototype)));
        runtime->DefineNativeMethodOnDemand(stringIterator.As<Object>(), core::StringView("next"), RegExpStringIteratorNext, 0,
                                            nullptr);
        stringIterator.As<Object>()->SetOwnProperty(
            runtime->WellKnownName(WellKnown::SymbolToStringTag),
            PropertyDescriptor::Data(Value(runtime->NewString(core::StringView("RegExp String Iterator"))),
                                     PropertyAttribute::Configurable));
        realm->SetIntrinsic(RegExpRealmSlot::StringIteratorPrototype, stringIterator.As<Object>());

        runtime->DefineNativeAccessorByKey(constructor.As<Object>(), runtime->WellKnownName(WellKnown::SymbolSpecies),
                                           ReturnThis, nullptr);
        runtime->DefineNativeAccessorNow(prototype, core::StringView("flags"), RegExpFlagsGetter, nullptr,
                                         PropertyAttribute::Configurable, nullptr);
        runtime->DefineNativeAccessorNow(prototype, core::StringView("source"), RegExpSourceGetter, nullptr,
                                         PropertyAttribute::Configurable, nullptr);
        for (const RegExpFlagRow& row : RegExpFlagTable)
            runtime->DefineNativeAccessorNow(prototype, core::StringView(row.name), RegExpFlagGetter, nullptr,
                                             PropertyAttribute::Configurable, const_cast<RegExpFlagRow*>(&row));

        // The records the fast paths compare against.
        realm->SetIntrinsic(RegExpRealmSlot::Exec, exec.As<Object>());
        auto recordGetter = [&](Object* holder, PrimitiveString* key, uint32_t slot) {
            PropertyDescriptor descriptor;
            if (holder->GetOwnProperty(key, descriptor) && descriptor.getter.IsObject())
                realm->SetIntrinsic(slot, static_cast<Object*>(descriptor.getter.AsCell()));
        };
        recordGetter(prototype, runtime->WellKnownName(WellKnown::Flags), RegExpRealmSlot::FlagsGetter);
        for (uint32_t i = 0; i < 8; ++i)
            recordGetter(prototype, runtime->WellKnownName(static_cast<WellKnown>(RegExpFlagTable[i].wellKnown)),
                         RegExpRealmSlot::FirstFlagGetter + i);
        recordGetter(constructor.As<Object>(), runtime->WellKnownName(WellKnown::SymbolSpecies),
                     RegExpRealmSlot::SpeciesGetter);
    }
}
