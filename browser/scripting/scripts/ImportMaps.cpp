/*
 * Reads import map JSON into sorted rule tables, folds one set of tables into another, and turns
 * module specifiers into URLs with them. ParseImportMap checks the structure and hands each
 * section to a parser that stores keys as serialised URLs where they parse, so later matching is
 * plain string comparison. MergeImportMap drops incoming rules that touch pairs in the resolved
 * set, then adds the rest beside the held ones. ResolveModuleSpecifier tries the matching scopes,
 * then the imports, then the specifier's own URL, and records each success in that set. Lookups
 * stop at the first match, so rule and scope lists must be sorted again after an append.
 */
#include "browser/scripting/scripts/ImportMaps.h"

#include "browser/net/URL.h"
#include "core/Format.h"
#include "javascript/builtins/JsonBuiltins.h"
#include "javascript/runtime/AbstractOperations.h"
#include "javascript/runtime/Object.h"
#include "javascript/runtime/PrimitiveString.h"
#include "javascript/runtime/Runtime.h"

namespace browser::scripting
{
    // Its own: in a unity batch the literals must not depend on the file before it.
    using namespace core::literals;

    namespace
    {
        bool StartsWith(core::StringView text, core::StringView prefix) noexcept
        {
            // The length test has to come first: it keeps the comparison from reading past the end
            // of a text shorter than the prefix.
            return text.Length() >= prefix.Length() &&
                   __builtin_memcmp(text.Data(), prefix.Data(), prefix.Length()) == 0;
        }

        // The emptiness test guards the read of the last character, which would otherwise lie
        // before the start of the text.
        bool EndsWithSlash(core::StringView text) noexcept { return !text.IsEmpty() && text.End()[-1] == '/'; }

        // Tells path-like specifiers from bare ones. "/x", "//host/x", "./x" and "../x" pass; "x",
        // "." and ".x" do not, and are then tried only as absolute URLs.
        bool IsURLLike(core::StringView text) noexcept
        {
            return StartsWith(text, "/"_sv) || StartsWith(text, "./"_sv) || StartsWith(text, "../"_sv);
        }

        // A URL-like text against the base (none: it fails); anything else as an absolute URL.
        bool ResolveAsURL(core::StringView text, const URL* base, URL& out)
        {
            if (text.IsEmpty())
                return false;
            // Without this split a bare address such as "lib/a.js" would silently resolve against
            // the base. Here it reaches the parse without a base and fails, because it has no
            // scheme.
            if (IsURLLike(text))
                return base != nullptr && URL::Parse(text, base, &out);
            return URL::Parse(text, nullptr, &out);
        }

        bool IsPlainObject(const javascript::Value& value)
        {
            // A JSON array is an object too in the script engine, so it has to be excluded
            // separately; otherwise its indices would be read as keys.
            return value.IsObject() && !javascript::IsArrayValue(value);
        }

        // The cast is unchecked. Callers must have passed the value through IsPlainObject first,
        // and must have left on failure.
        javascript::Object* AsObject(const javascript::Value& value) noexcept
        {
            return static_cast<javascript::Object*>(value.AsCell());
        }

        // The own property of a parsed object by name; undefined when absent.
        javascript::Value GetOwnDataProperty(javascript::Runtime* runtime, javascript::Object* object,
                                             core::StringView name)
        {
            javascript::PropertyDescriptor descriptor;
            // JSON has no undefined, so for a parsed object an undefined answer means that the
            // property is absent. ParseImportMap relies on this to tell a missing section from one
            // of the wrong type.
            if (!object->GetOwnProperty(runtime->Intern(name).Get(), descriptor) || !descriptor.hasValue)
                return javascript::Value();
            return descriptor.value;
        }

        // Takes the key string as the object gave it, so walking the keys needs no conversion to
        // UTF-8 and back.
        javascript::Value GetOwnDataProperty(javascript::Object* object, javascript::PrimitiveString* key)
        {
            javascript::PropertyDescriptor descriptor;
            if (!object->GetOwnProperty(key, descriptor) || !descriptor.hasValue)
                return javascript::Value();
            return descriptor.value;
        }

        // Fills up to three placeholders of the pattern; the ones a pattern does not use stay
        // empty views. The text is built at once, so the views need to live only until the call
        // returns.
        void Warn(core::Array<core::String>& warnings, core::StringView pattern, core::StringView first,
                  core::StringView second = core::StringView(), core::StringView third = core::StringView())
        {
            core::String text;
            core::Format(text, pattern, first, second, third);
            warnings.PushBack(static_cast<core::String&&>(text));
        }

        // The object's own string keys in its key order.
        core::Array<javascript::StringRef> StringKeys(javascript::Object* object)
        {
            javascript::StringArray keys;
            object->OwnPropertyKeys(keys);
            core::Array<javascript::StringRef> out;
            for (const javascript::StringRef& key : keys)
                if (!key->IsSymbol())
                    out.PushBack(key);
            return out;
        }

        // Turns one JSON object into rules. A key whose address is unusable is kept with an absent
        // address instead of being skipped: it still matches in ResolveImportsMatch and makes the
        // resolution fail, where a skipped key would let a shorter prefix, or the imports, answer
        // in its place.
        SpecifierMap ParseSpecifierMap(javascript::Object* object, const URL* base, core::Array<core::String>& warnings)
        {
            SpecifierMap map;
            for (const javascript::StringRef& keyString : StringKeys(object))
            {
                const core::String key = keyString->ToUtf8();
                if (key.IsEmpty())
                {
                    warnings.PushBack(core::String("Ignored an empty specifier key of an import map"));
                    continue;
                }
                core::String normalized = key;
                URL keyURL;
                if (IsURLLike(key.View()) ? base != nullptr && URL::Parse(key.View(), base, &keyURL)
                                          : URL::Parse(key.View(), nullptr, &keyURL))
                    normalized = keyURL.Serialize();
                const javascript::Value value = GetOwnDataProperty(object, keyString.Get());
                if (!value.IsString())
                {
                    Warn(warnings, "Blocked \"{0}\" in an import map: its address is not a string"_sv, key.View());
                    map.Set(static_cast<core::String&&>(normalized), core::Optional<core::String>());
                    continue;
                }
                const core::String address = value.AsString()->ToUtf8();
                URL addressURL;
                if (!ResolveAsURL(address.View(), base, addressURL))
                {
                    Warn(warnings, "Blocked \"{0}\" in an import map: its address \"{1}\" is not a URL"_sv, key.View(),
                         address.View());
                    map.Set(static_cast<core::String&&>(normalized), core::Optional<core::String>());
                    continue;
                }
                core::String serialized = addressURL.Serialize();
                if (EndsWithSlash(key.View()) && !EndsWithSlash(serialized.View()))
                {
                    Warn(warnings, "Blocked \"{0}\" in an import map: its address \"{1}\" does not end with / as the key does"_sv,
                         key.View(), address.View());
                    map.Set(static_cast<core::String&&>(normalized), core::Optional<core::String>());
                    continue;
                }
                map.Set(static_cast<core::String&&>(normalized),
                        core::Optional<core::String>(static_cast<core::String&&>(serialized)));
            }
            // The rules were added in the order of the object's keys, but ResolveImportsMatch
            // takes the first match and needs the longer keys first.
            map.SortDescending();
            return map;
        }

        ScopeList ParseScopes(javascript::Runtime* runtime, javascript::Object* object, const URL* base,
                              core::Array<core::String>& warnings)
        {
            ScopeList list;
            for (const javascript::StringRef& keyString : StringKeys(object))
            {
                const core::String scope = keyString->ToUtf8();
                const javascript::Value value = GetOwnDataProperty(object, keyString.Get());
                // This check precedes the parsing of the scope's URL, so a value of the wrong type
                // throws even under a key that would only have been skipped with a warning.
                if (!IsPlainObject(value))
                {
                    core::String message;
                    core::Format(message, "The value of the scope \"{0}\" of an import map must be a JSON object",
                                 scope.View());
                    runtime->ThrowTypeError(message.View());
                }
                URL scopeURL;
                if (!URL::Parse(scope.View(), base, &scopeURL))
                {
                    Warn(warnings, "Ignored the scope \"{0}\" of an import map: it is not a URL"_sv, scope.View());
                    continue;
                }
                core::String prefix = scopeURL.Serialize();
                SpecifierMap rules = ParseSpecifierMap(AsObject(value), base, warnings);
                bool replaced = false;
                // Different spellings can serialise to one prefix. The later scope then replaces
                // the whole rule set of the earlier one; their rules are not combined, as they are
                // when two import maps are merged.
                for (ScopeList::Scope& existing : list.scopes)
                    if (existing.prefix.View() == prefix.View())
                    {
                        existing.rules = static_cast<SpecifierMap&&>(rules);
                        replaced = true;
                        break;
                    }
                if (!replaced)
                    list.Append(static_cast<core::String&&>(prefix), static_cast<SpecifierMap&&>(rules));
            }
            list.SortDescending();
            return list;
        }

        IntegrityMap ParseIntegrity(javascript::Object* object, const URL* base, core::Array<core::String>& warnings)
        {
            IntegrityMap map;
            for (const javascript::StringRef& keyString : StringKeys(object))
            {
                const core::String key = keyString->ToUtf8();
                URL url;
                // A bare key such as "lodash" is refused here, since integrity belongs to a URL
                // and not to a specifier.
                if (!ResolveAsURL(key.View(), base, url))
                {
                    Warn(warnings, "Ignored the integrity of \"{0}\" in an import map: it is not a URL"_sv, key.View());
                    continue;
                }
                const javascript::Value value = GetOwnDataProperty(object, keyString.Get());
                if (!value.IsString())
                {
                    Warn(warnings, "Ignored the integrity of \"{0}\" in an import map: it is not a string"_sv,
                         key.View());
                    continue;
                }
                core::String serialized = url.Serialize();
                core::String metadata = value.AsString()->ToUtf8();
                bool replaced = false;
                // Within one map the last metadata for a URL wins and keeps the place of the
                // first. Between maps it is the other way round: MergeImportMap keeps the metadata
                // already held.
                for (IntegrityMap::Entry& entry : map.entries)
                    if (entry.url.View() == serialized.View())
                    {
                        entry.metadata = static_cast<core::String&&>(metadata);
                        replaced = true;
                        break;
                    }
                if (!replaced)
                    map.entries.PushBack(IntegrityMap::Entry{static_cast<core::String&&>(serialized),
                                                             static_cast<core::String&&>(metadata)});
            }
            return map;
        }

        // Rules of incoming are taken only where old has no rule of the same key.
        void MergeSpecifierMaps(SpecifierMap& old, SpecifierMap& incoming, core::Array<core::String>& warnings)
        {
            for (SpecifierMap::Rule& rule : incoming.rules)
            {
                // The search also covers the rules appended earlier in this loop, so keys stay
                // unique in the merged map. A held rule with an absent address counts as well, so
                // a later map cannot unblock a key.
                if (old.Find(rule.key.View()) >= 0)
                {
                    Warn(warnings, "Ignored the rule for \"{0}\" of an import map: one before it has one"_sv,
                         rule.key.View());
                    continue;
                }
                // Moves the key and address out, which leaves the incoming map's rules emptied;
                // callers must not use them after the merge.
                old.Append(static_cast<core::String&&>(rule.key), static_cast<core::Optional<core::String>&&>(rule.address));
            }
            // The appended rules stand after the held ones whatever their keys are, so the order
            // has to be restored before the next lookup.
            old.SortDescending();
        }

        bool IsSpecialScheme(const URL& url) noexcept { return url.IsSpecial(); }
    }

    // A linear search that does not depend on the sort order, because Set and MergeSpecifierMaps
    // call it while the list is still being built.
    int64_t SpecifierMap::Find(core::StringView key) const noexcept
    {
        for (uint64_t i = 0; i < rules.Count(); ++i)
            if (rules[i].key.View() == key)
                return static_cast<int64_t>(i);
        return -1;
    }

    void SpecifierMap::Set(core::String key, core::Optional<core::String> address)
    {
        const int64_t at = Find(key.View());
        if (at >= 0)
            rules[static_cast<uint64_t>(at)].address = static_cast<core::Optional<core::String>&&>(address);
        else
            Append(static_cast<core::String&&>(key), static_cast<core::Optional<core::String>&&>(address));
    }

    // Neither looks for an equal key nor keeps the order. The caller must know that the key is new
    // and must call SortDescending once it has finished adding.
    void SpecifierMap::Append(core::String key, core::Optional<core::String> address)
    {
        rules.PushBack(Rule{static_cast<core::String&&>(key), static_cast<core::Optional<core::String>&&>(address)});
    }

    void SpecifierMap::RemoveAt(uint64_t index) { rules.RemoveAt(index); }

    void SpecifierMap::SortDescending()
    {
        // When one key is a prefix of another, the longer compares greater and so comes first:
        // "app/lib/x.js", then "app/lib/", then "app/". An exact key therefore precedes the
        // prefixes that would also match.
        core::HeapSort(rules, [](const Rule& a, const Rule& b) {
            return core::StringView::Compare(a.key.View(), b.key.View()) > 0;
        });
    }

    // Under the same terms as for rules: the prefix must not be in the list yet, and the list
    // needs sorting afterwards.
    void ScopeList::Append(core::String prefix, SpecifierMap rules)
    {
        scopes.PushBack(Scope{static_cast<core::String&&>(prefix), static_cast<SpecifierMap&&>(rules)});
    }

    void ScopeList::SortDescending()
    {
        core::HeapSort(scopes, [](const Scope& a, const Scope& b) {
            return core::StringView::Compare(a.prefix.View(), b.prefix.View()) > 0;
        });
    }

    // The pointer leads into the entries array, so it must not be kept across a change to that
    // array.
    const core::String* IntegrityMap::Find(core::StringView url) const noexcept
    {
        for (const Entry& entry : entries)
            if (entry.url.View() == url)
                return &entry.metadata;
        return nullptr;
    }

    void ResolvedModuleSet::Insert(ResolvedModuleRecord record)
    {
        // The key is built before the record is moved from. Importing the same specifier again
        // from the same base gives the same key, so repeats do not make the set grow.
        core::String key;
        core::Format(key, "{0}\n{1}", record.serializedBaseURL.View(), record.specifier.View());
        records.TryInsert(static_cast<core::String&&>(key), static_cast<ResolvedModuleRecord&&>(record));
    }

    void ParseImportMap(javascript::Runtime* runtime, core::StringView text, core::StringView baseURL, ImportMap& out,
                        core::Array<core::String>& warnings)
    {
        URL baseRecord;
        // A base that does not parse is no error: it becomes null, and then only entries that need
        // it are blocked or ignored. The pointer refers to the local record, so it is valid only
        // during this call.
        const URL* base = URL::Parse(baseURL, nullptr, &baseRecord) ? &baseRecord : nullptr;
        javascript::StringRef source = runtime->StringFromUtf8(text);
        javascript::Value parsed;
        javascript::ParseJson(parsed, runtime, source.Get());
        if (!IsPlainObject(parsed))
            runtime->ThrowTypeError("An import map must be a JSON object"_sv);
        javascript::Object* top = AsObject(parsed);
        // The sections are collected in locals because any of the steps below may throw; out is
        // written only after the last of them, so a failed parse leaves it as it was.
        SpecifierMap imports;
        ScopeList scopes;
        IntegrityMap integrity;
        const javascript::Value importsValue = GetOwnDataProperty(runtime, top, "imports"_sv);
        // An absent section is allowed and leaves its table empty, whereas one that is present
        // with another type throws.
        if (!importsValue.IsUndefined())
        {
            if (!IsPlainObject(importsValue))
                runtime->ThrowTypeError("The \"imports\" of an import map must be a JSON object"_sv);
            imports = ParseSpecifierMap(AsObject(importsValue), base, warnings);
        }
        const javascript::Value scopesValue = GetOwnDataProperty(runtime, top, "scopes"_sv);
        if (!scopesValue.IsUndefined())
        {
            if (!IsPlainObject(scopesValue))
                runtime->ThrowTypeError("The \"scopes\" of an import map must be a JSON object"_sv);
            scopes = ParseScopes(runtime, AsObject(scopesValue), base, warnings);
        }
        const javascript::Value integrityValue = GetOwnDataProperty(runtime, top, "integrity"_sv);
        if (!integrityValue.IsUndefined())
        {
            if (!IsPlainObject(integrityValue))
                runtime->ThrowTypeError("The \"integrity\" of an import map must be a JSON object"_sv);
            integrity = ParseIntegrity(AsObject(integrityValue), base, warnings);
        }
        // Unknown top-level keys only cause a warning and have no effect on the three tables.
        for (const javascript::StringRef& keyString : StringKeys(top))
        {
            const core::String key = keyString->ToUtf8();
            if (key.View() != "imports"_sv && key.View() != "scopes"_sv && key.View() != "integrity"_sv)
                Warn(warnings, "An import map has \"{0}\", which is none of imports, scopes and integrity"_sv,
                     key.View());
        }
        out.imports = static_cast<SpecifierMap&&>(imports);
        out.scopes = static_cast<ScopeList&&>(scopes);
        out.integrity = static_cast<IntegrityMap&&>(integrity);
    }

    // Takes the incoming map by value because it is consumed: rules are removed from it and what
    // remains is moved into the existing one. Rules clashing with earlier resolutions must be
    // dropped before the merge, since afterwards they could no longer be told from the held ones.
    void MergeImportMap(ImportMap& existing, ImportMap incoming, core::Array<core::String>& warnings)
    {
        for (ScopeList::Scope& scope : incoming.scopes.scopes)
        {
            for (const auto& node : existing.resolved.records)
            {
                const ResolvedModuleRecord& record = node.value;
                const core::StringView prefix = scope.prefix.View();
                // The same test ResolveModuleSpecifier uses to decide whether a scope applies to a
                // base. A record made from a base outside this scope cannot be affected by its
                // rules, so it is passed over.
                if (!(prefix == record.serializedBaseURL.View() ||
                      (EndsWithSlash(prefix) && StartsWith(record.serializedBaseURL.View(), prefix))))
                    continue;
                // Runs from the end so that removing a rule does not shift the ones still to be
                // visited. The comparison before the decrement ends the unsigned loop at zero,
                // also for an empty list.
                for (uint64_t i = scope.rules.rules.Count(); i-- > 0;)
                {
                    const core::StringView key = scope.rules.rules[i].key.View();
                    // Mirrors the matching in ResolveImportsMatch. Once "app/x.js" has been
                    // resolved, incoming rules for "app/x.js" and "app/" are dropped; a specifier
                    // with a non-special scheme is matched only by an equal key.
                    if (key == record.specifier.View() ||
                        (EndsWithSlash(key) && StartsWith(record.specifier.View(), key) &&
                         record.specifierIsNullOrSpecial))
                    {
                        // The warning must come before the removal, because key is a view into the
                        // rule being removed.
                        Warn(warnings,
                             "Ignored the rule for \"{0}\" of the scope \"{1}\" of an import map: \"{2}\" has been resolved already"_sv,
                             key, prefix, record.specifier.View());
                        scope.rules.RemoveAt(i);
                    }
                }
            }
            bool merged = false;
            for (ScopeList::Scope& held : existing.scopes.scopes)
                if (held.prefix.View() == scope.prefix.View())
                {
                    MergeSpecifierMaps(held.rules, scope.rules, warnings);
                    merged = true;
                    break;
                }
            // A scope that lost all its rules above is still added; it then matches nothing, and
            // resolution goes on to the next scope.
            if (!merged)
                existing.scopes.Append(static_cast<core::String&&>(scope.prefix), static_cast<SpecifierMap&&>(scope.rules));
        }
        existing.scopes.SortDescending();
        for (IntegrityMap::Entry& entry : incoming.integrity.entries)
        {
            // Metadata already held for a URL stays, even if the new one differs.
            if (existing.integrity.Find(entry.url.View()) != nullptr)
            {
                Warn(warnings, "Ignored the integrity of \"{0}\" in an import map: one before it has it"_sv,
                     entry.url.View());
                continue;
            }
            existing.integrity.entries.PushBack(static_cast<IntegrityMap::Entry&&>(entry));
        }
        for (const auto& node : existing.resolved.records)
        {
            const ResolvedModuleRecord& record = node.value;
            for (uint64_t i = incoming.imports.rules.Count(); i-- > 0;)
            {
                const core::StringView key = incoming.imports.rules[i].key.View();
                // A plain prefix test for any base, without the slash and scheme conditions of the
                // scoped rules: after "lodash-es" has been resolved, an incoming rule for "lodash"
                // is dropped as well.
                if (StartsWith(record.specifier.View(), key))
                {
                    Warn(warnings, "Ignored the rule for \"{0}\" of an import map: \"{1}\" has been resolved already"_sv,
                         key, record.specifier.View());
                    incoming.imports.RemoveAt(i);
                }
            }
        }
        MergeSpecifierMaps(existing.imports, incoming.imports, warnings);
    }

    // The first rule that matches decides, by a result or by an error; no later rule is tried,
    // which is why the map must be in descending order. On None neither result nor message is
    // written, so the caller can go on with another map.
    ImportsMatch ResolveImportsMatch(core::StringView normalizedSpecifier, const URL* asURL, const SpecifierMap& map,
                                     core::String& result, core::String& message)
    {
        for (const SpecifierMap::Rule& rule : map.rules)
        {
            const core::StringView key = rule.key.View();
            if (key == normalizedSpecifier)
            {
                if (!rule.address)
                {
                    core::Format(message, "the import map blocks \"{0}\"", key);
                    return ImportsMatch::Error;
                }
                result = rule.address.Value();
                return ImportsMatch::Result;
            }
            // Past this test the key is a true prefix ending in a slash, and shorter than the
            // specifier, since equality was handled above. A specifier that parsed with a
            // non-special scheme, such as "data:", never matches by prefix.
            if (key.IsEmpty() || !EndsWithSlash(key) || !StartsWith(normalizedSpecifier, key) ||
                (asURL != nullptr && !IsSpecialScheme(*asURL)))
                continue;
            if (!rule.address)
            {
                core::Format(message, "the import map blocks \"{0}\"", key);
                return ImportsMatch::Error;
            }
            const core::StringView address = rule.address.Value().View();
            const core::StringView afterPrefix(normalizedSpecifier.Begin() + key.Length(), normalizedSpecifier.End());
            URL addressURL;
            URL url;
            if (!URL::Parse(address, nullptr, &addressURL) || !URL::Parse(afterPrefix, &addressURL, &url))
            {
                core::Format(message, "\"{0}\" cannot be resolved against \"{1}\", which the import map maps \"{2}\" to",
                             afterPrefix, address, key);
                return ImportsMatch::Error;
            }
            core::String serialized = url.Serialize();
            if (!StartsWith(serialized.View(), address))
            {
                core::Format(message, "\"{0}\" goes back above \"{1}\", which the import map maps \"{2}\" to",
                             normalizedSpecifier, address, key);
                return ImportsMatch::Error;
            }
            result = static_cast<core::String&&>(serialized);
            return ImportsMatch::Result;
        }
        return ImportsMatch::None;
    }

    bool ResolveModuleSpecifier(ImportMap& map, core::StringView baseURL, core::StringView specifier,
                                core::String& result, core::String& message)
    {
        URL baseRecord;
        const URL* base = nullptr;
        core::String serializedBase;
        if (URL::Parse(baseURL, nullptr, &baseRecord))
        {
            base = &baseRecord;
            serializedBase = baseRecord.Serialize();
        }
        else
            serializedBase = core::String(baseURL);
        URL asURLRecord;
        const bool parsed = IsURLLike(specifier) ? base != nullptr && URL::Parse(specifier, base, &asURLRecord)
                                                 : URL::Parse(specifier, nullptr, &asURLRecord);
        const URL* asURL = parsed ? &asURLRecord : nullptr;
        const core::String normalized = parsed ? asURLRecord.Serialize() : core::String(specifier);
        ImportsMatch match = ImportsMatch::None;
        for (const ScopeList::Scope& scope : map.scopes.scopes)
        {
            const core::StringView prefix = scope.prefix.View();
            if (!(prefix == serializedBase.View() ||
                  (EndsWithSlash(prefix) && StartsWith(serializedBase.View(), prefix))))
                continue;
            match = ResolveImportsMatch(normalized.View(), asURL, scope.rules, result, message);
            if (match != ImportsMatch::None)
                break;
        }
        if (match == ImportsMatch::None)
            match = ResolveImportsMatch(normalized.View(), asURL, map.imports, result, message);
        if (match == ImportsMatch::Error)
            return false;
        if (match == ImportsMatch::None)
        {
            if (asURL == nullptr)
            {
                message = core::String("it is a bare specifier, which no import map maps to a URL; a module is "
                                       "imported by a URL, or a path that starts with /, ./ or ../");
                return false;
            }
            result = normalized;
        }
        ResolvedModuleRecord record;
        record.serializedBaseURL = serializedBase;
        record.specifier = normalized;
        record.specifierIsNullOrSpecial = asURL == nullptr || IsSpecialScheme(*asURL);
        map.resolved.Insert(static_cast<ResolvedModuleRecord&&>(record));
        return true;
    }
}
