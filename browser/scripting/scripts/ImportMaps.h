#pragma once

// browser::scripting::ImportMap: how one window turns bare module specifiers ("lodash", "app/x.js")
// and URL prefixes into module URLs, built from its "importmap" script elements.
//
// ParseImportMap reads the JSON text of one such element against the document's base URL. It must
// run inside a script call: a structural fault throws a script TypeError and bad JSON lets the JSON
// parser's SyntaxError pass (both as javascript::ThrownValue). Bad entries never throw: they are
// blocked (specifier keys) or skipped (scopes, integrity entries), each with one warning appended to
// the caller's list. MergeImportMap folds a parsed map into the one in force and never throws;
// rules in force are never replaced, and rules that would change an earlier resolution are
// dropped. ResolveModuleSpecifier never throws either: it answers a URL or a reason text, and
// remembers each successful resolution for later merges. Nothing here logs; everything runs on
// the thread of the window's scripts. Only core::OutOfMemory escapes the non-throwing operations.

#include "core/Array.h"
#include "core/HashMap.h"
#include "core/Optional.h"
#include "core/String.h"

namespace browser
{
    class URL;
}

namespace javascript
{
    class Runtime;
}

namespace browser::scripting
{
    // Rules from a specifier (or prefix ending in "/") to an address; an absent address blocks the
    // key. Keys are unique and kept in descending code-point order, so a longer key sharing a
    // prefix with a shorter one is met first.
    struct SpecifierMap
    {
        struct Rule
        {
            core::String key;
            core::Optional<core::String> address;
        };
        core::Array<Rule> rules;

        // The index of the rule with the key, or -1.
        int64_t Find(core::StringView key) const noexcept;
        // Replaces the address of the rule with the same key in its place, else appends.
        void Set(core::String key, core::Optional<core::String> address);
        void Append(core::String key, core::Optional<core::String> address);
        void RemoveAt(uint64_t index);
        void SortDescending();
    };

    struct ScopeList
    {
        struct Scope
        {
            core::String prefix;
            SpecifierMap rules;
        };
        core::Array<Scope> scopes;

        void Append(core::String prefix, SpecifierMap rules);
        void SortDescending();
    };

    // URLs with their integrity metadata, in insertion order.
    struct IntegrityMap
    {
        struct Entry
        {
            core::String url;
            core::String metadata;
        };
        core::Array<Entry> entries;

        // The metadata given for the serialised URL, or null.
        const core::String* Find(core::StringView url) const noexcept;
    };

    // One successful resolution: the base URL it was made from and the normalised specifier.
    struct ResolvedModuleRecord
    {
        core::String serializedBaseURL;
        core::String specifier;
        // The specifier did not parse as a URL, or has a special scheme.
        bool specifierIsNullOrSpecial = false;
    };

    struct ResolvedModuleSet
    {
        // Keyed by "{base}\n{specifier}"; a key is stored once.
        core::HashMap<core::String, ResolvedModuleRecord> records;

        void Insert(ResolvedModuleRecord record);
    };

    struct ImportMap
    {
        SpecifierMap imports;
        ScopeList scopes;
        IntegrityMap integrity;
        ResolvedModuleSet resolved;
    };

    // Fills imports, scopes and integrity of out (its resolved set is left alone). Throws
    // javascript::ThrownValue (TypeError for structure, SyntaxError for JSON); warnings gathered
    // before a throw stay in the list.
    void ParseImportMap(javascript::Runtime* runtime, core::StringView text, core::StringView baseURL, ImportMap& out,
                        core::Array<core::String>& warnings);

    void MergeImportMap(ImportMap& existing, ImportMap incoming, core::Array<core::String>& warnings);

    // True with the module URL in result, or false with the reason in message.
    bool ResolveModuleSpecifier(ImportMap& map, core::StringView baseURL, core::StringView specifier,
                                core::String& result, core::String& message);

    // The outcome of matching a normalised specifier against one specifier map.
    enum class ImportsMatch : uint8_t
    {
        None = 0,
        Result = 1,
        Error = 2,
    };
    // asURL is the specifier parsed as a URL, or null when it did not parse.
    ImportsMatch ResolveImportsMatch(core::StringView normalizedSpecifier, const URL* asURL, const SpecifierMap& map,
                                     core::String& result, core::String& message);
}
