#include "browser/css/PropertyRegistry.h"

#include "browser/css/CssText.h"

namespace browser::css
{
    namespace
    {
        const Declaration* LastNamed(const core::Array<Declaration>& declarations, const char* name) noexcept
        {
            const Declaration* found = nullptr;
            for (const Declaration& d : declarations)
                if (d.name.View().Equals(name))
                    found = &d;
            return found;
        }
    }

    bool MakePropertyRegistration(const Rule& rule, PropertyRegistration& out)
    {
        if (rule.type != RuleType::OtherAtRule || !rule.At().atRuleName.View().Equals("property"))
            return false;
        const char* b = rule.At().atRulePrelude.Data();
        const char* e = b + rule.At().atRulePrelude.Length();
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
        while (b < e && blank(*b))
            ++b;
        while (e > b && blank(e[-1]))
            --e;
        const core::StringView name(b, e);
        if (name.Length() < 3 || name[0] != '-' || name[1] != '-')
            return false;
        const Declaration* syntax = LastNamed(rule.declarations, "syntax");
        const Declaration* inherits = LastNamed(rule.declarations, "inherits");
        const Declaration* initial = LastNamed(rule.declarations, "initial-value");
        if (syntax == nullptr || syntax->value.Count() != 1 || syntax->value[0].kind != TokenKind::String)
            return false;
        if (inherits == nullptr || inherits->value.Count() != 1 ||
            !(inherits->value[0].MatchesIdent("true") || inherits->value[0].MatchesIdent("false")))
            return false;
        PropertyRegistration registration;
        registration.name = name;
        registration.syntaxText = syntax->value[0].value;
        registration.inherits = inherits->value[0].MatchesIdent("true") ? 1 : 0;
        if (!registration.syntax.Parse(registration.syntaxText))
            return false;
        if (initial != nullptr)
        {
            registration.hasInitialValue = 1;
            registration.initialValue = initial->value;
        }
        if (!registration.syntax.universal &&
            (initial == nullptr || !registration.syntax.Matches(registration.initialValue) ||
             !IsComputationallyIndependent(registration.initialValue)))
            return false;
        out = static_cast<PropertyRegistration&&>(registration);
        return true;
    }

    void PropertyRegistry::RebuildIndex()
    {
        uint64_t length = 16;
        while (length < 2 * registrations.Count())
            length *= 2;
        nameIndex.Clear();
        nameIndex.Resize(length);
        for (uint32_t& slot : nameIndex)
            slot = 0;
        for (uint64_t position = 0; position < registrations.Count(); ++position)
        {
            uint64_t slot = HashCustomPropertyName(registrations[position].name) & (length - 1);
            while (nameIndex[slot] != 0)
                slot = (slot + 1) & (length - 1);
            nameIndex[slot] = static_cast<uint32_t>(position + 1);
        }
    }

    const PropertyRegistration* PropertyRegistry::Find(core::StringView name) const noexcept
    {
        const uint64_t length = nameIndex.Count();
        if (length == 0)
            return nullptr;
        uint64_t slot = HashCustomPropertyName(name) & (length - 1);
        for (uint64_t probes = 0; probes < length; ++probes)
        {
            const uint32_t entry = nameIndex[slot];
            if (entry == 0)
                return nullptr;
            const PropertyRegistration& registration = registrations[entry - 1];
            if (registration.name.View().Equals(name))
                return &registration;
            slot = (slot + 1) & (length - 1);
        }
        return nullptr;
    }

    bool PropertyRegistry::Equals(const PropertyRegistry* a, const PropertyRegistry* b) noexcept
    {
        if (a == b)
            return true;
        if (a == nullptr || b == nullptr || a->registrations.Count() != b->registrations.Count())
            return false;
        for (uint64_t i = 0; i < a->registrations.Count(); ++i)
        {
            const PropertyRegistration& x = a->registrations[i];
            const PropertyRegistration& y = b->registrations[i];
            if (!x.name.Equals(y.name) || x.inherits != y.inherits || x.hasInitialValue != y.hasInitialValue ||
                x.syntax.universal != y.syntax.universal ||
                x.syntax.components.Count() != y.syntax.components.Count())
                return false;
            for (uint64_t c = 0; c < x.syntax.components.Count(); ++c)
            {
                const auto& p = x.syntax.components[c];
                const auto& q = y.syntax.components[c];
                if (p.type != q.type || p.multiplier != q.multiplier || !p.keyword.Equals(q.keyword))
                    return false;
            }
            if (!TokenVectorsIdentical(x.initialValue, y.initialValue))
                return false;
        }
        return true;
    }

    bool TokenVectorsIdentical(const TokenVector& a, const TokenVector& b) noexcept
    {
        if (a.Count() != b.Count())
            return false;
        for (uint64_t i = 0; i < a.Count(); ++i)
        {
            const Token& p = a[i];
            const Token& q = b[i];
            // A UnicodeRange holds its range where other tokens hold the number.
            const bool sameNumber = p.kind == TokenKind::UnicodeRange
                                        ? p.rangeFirst == q.rangeFirst && p.rangeLast == q.rangeLast
                                        : p.number == q.number;
            if (p.kind != q.kind || !(p.value == q.value) || !p.Representation().Equals(q.Representation()) ||
                !sameNumber || !(p.LengthPart() == q.LengthPart()) || p.Expression().Get() != q.Expression().Get() ||
                p.isInteger != q.isInteger || p.isComputed != q.isComputed || p.isIdHash != q.isIdHash ||
                p.reachedEnd != q.reachedEnd)
                return false;
        }
        return true;
    }
}
