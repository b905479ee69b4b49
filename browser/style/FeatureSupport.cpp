/*
 * Decides support by trial: declarations are applied to copies of one shared initial style, and a
 * difference in the result counts as understanding. Conditions are walked recursively down to
 * single declarations, and a declaration is first tried on its own. If that changes nothing, a
 * per-name probe supplies a sample declaration to try it against. Probe results, found or not,
 * stay in the thread's cache, so the run through the sample values is not repeated for a name
 * until the cache is emptied.
 */
#include "browser/style/FeatureSupport.h"

#include "browser/css/CssWideKeyword.h"
#include "browser/css/StyleSheet.h"
#include "browser/style/ApplyDeclaration.h"
#include "browser/style/ComputedStyle.h"
#include "browser/style/StyleResolver.h"

#include "core/Format.h"
#include "core/HashMap.h"
#include "core/ThreadOwned.h"

#include <utility>

namespace browser::style
{
    namespace
    {
        // Tried in this order, and the first value that changes the initial style becomes the
        // name's sample. A property that none of them changes counts as unknown, so a newly added
        // property needs a value here that it accepts and that differs from its initial one.
        const char* const kProbeSampleValues[] = {
            "1px", "1px 2px 3px 4px", "block", "red", "none", "auto", "left", "bold", "italic", "solid",
            "absolute", "hidden", "center", "pre", "uppercase", "underline", "collapse", "2", "50%", "x",
            "\"x\" \"y\"", "url(x)", "both", "fixed", "rtl", "embed", "bottom", "column", "wrap", "space-between",
            "flex-end", "inside", "square", "repeat-x", "dotted", "1px solid red", "small-caps",
            "rect(1px, 2px, 3px, 4px)", "cover", "linear-gradient(red, blue)", "multiply", "border-box", "x 1",
            "table", "evenodd", "round", "1px 2px", "rotate(1deg)", "1deg", "preserve-3d", "vertical", "reverse",
            "size", "isolate", "red blue",
        };

        constexpr uint64_t kProbeCacheLimit = 1024;

        struct PropertyProbeEntry
        {
            // Stays false when no sample worked. Such entries are cached too, so asking again
            // about an unknown name costs one lookup, and sample must not be used then.
            bool known = false;
            css::Declaration sample;
        };

        using PropertyProbeCache = core::HashMap<core::String, PropertyProbeEntry>;

        // The calling thread's cache; made on first use and kept for the thread's life.
        PropertyProbeCache& ThreadProbeCache()
        {
            static core::ThreadOwned<PropertyProbeCache> cache;
            return cache.Get();
        }

        // The initial-value style every probe starts from, made once: making one costs far more than
        // copying it, and scripts ask about a new declaration on most rule edits. One record serves
        // every thread (it is only read) and is never destroyed: a thread_local one's destructor ran
        // at thread exit over storage the emulated thread-local support may already have freed.
        const ComputedStyle& InitialProbeStyle()
        {
            static const ComputedStyle* initial = new ComputedStyle();
            return *initial;
        }

        LengthContext ProbeContext(const StyleResolver& resolver) noexcept
        {
            LengthContext context;
            context.viewportWidth = resolver.ViewportWidth();
            context.viewportHeight = resolver.ViewportHeight();
            context.containerWidth = -1;
            context.containerHeight = -1;
            return context;
        }

        bool IsCustomProbeName(core::StringView name) noexcept
        {
            // The bare name -- is not custom, as at least one character must follow the two
            // dashes.
            return name.Length() > 2 && name[0] == '-' && name[1] == '-';
        }

        // The reference points into the thread's cache, and a later call for another name may
        // clear or grow that cache. Finish with the entry before probing again.
        const PropertyProbeEntry& Probe(const StyleResolver& resolver, core::StringView name)
        {
            PropertyProbeCache& cache = ThreadProbeCache();
            if (const PropertyProbeEntry* found = cache.Find(name))
                return *found;
            PropertyProbeEntry entry;
            const ComputedStyle& initial = InitialProbeStyle();
            const LengthContext context = ProbeContext(resolver);
            for (const char* sample : kProbeSampleValues)
            {
                core::String text;
                core::Format(text, "{0}: {1}", name, core::StringView(sample));
                core::Array<css::Declaration> declarations = css::ParseDeclarationBlock(text.View());
                // Only a text that parses to exactly one declaration can be kept as the sample.
                if (declarations.Count() != 1)
                    continue;
                // Each sample starts from a fresh copy, so what an earlier one did cannot be
                // mistaken for its effect.
                ComputedStyle probe(initial);
                ApplyDeclaration(probe, nullptr, declarations[0], context, {});
                if (!(probe == initial))
                {
                    entry.known = true;
                    entry.sample = std::move(declarations[0]);
                    break;
                }
            }
            // Emptying must come before the insertion, or the entry whose reference is returned
            // would be wiped as well.
            if (cache.Count() >= kProbeCacheLimit)
                cache.Clear();
            return cache.Insert(core::String(name), std::move(entry))->value;
        }
    }

    uint64_t PropertyProbeCount() noexcept
    {
        return ThreadProbeCache().Count();
    }

    bool SupportsProperty(const StyleResolver& resolver, core::StringView name)
    {
        if (IsCustomProbeName(name))
            return true;
        return Probe(resolver, name).known;
    }

    bool SupportsDeclaration(const StyleResolver& resolver, const css::Declaration& declaration)
    {
        const core::StringView name = declaration.name.View();
        if (IsCustomProbeName(name))
            return true;
        // The final tokens of such a value are known only after substitution, so there is nothing
        // to try out yet.
        for (const css::Token& token : declaration.value)
            if (token.kind == css::TokenKind::Function && token.IsVarOrEnv())
                return true;
        // On the initial style a keyword such as initial changes nothing even where it is valid,
        // so the answer rests on the property name alone.
        if (declaration.value.Count() == 1 && css::IsCssWideKeyword(declaration.value[0]))
            return Probe(resolver, name).known;
        const LengthContext context = ProbeContext(resolver);
        const ComputedStyle& initial = InitialProbeStyle();
        ComputedStyle applied(initial);
        ApplyDeclaration(applied, nullptr, declaration, context, {});
        if (!(applied == initial))
            return true;
        // No change means either a refused value or one equal to the initial. A second trial over
        // the sample tells them apart: float: none leaves the initial style alone, but over float:
        // left it makes a difference.
        const PropertyProbeEntry& entry = Probe(resolver, name);
        if (!entry.known)
            return false;
        ComputedStyle sampled(initial);
        ApplyDeclaration(sampled, nullptr, entry.sample, context, {});
        ComputedStyle over(sampled);
        ApplyDeclaration(over, nullptr, declaration, context, {});
        // A refused declaration leaves both copies equal. A value that merely repeats the sample
        // cannot get here, because it already changed the initial style above.
        return !(over == sampled);
    }

    bool EvaluateSupports(const StyleResolver& resolver, const css::SupportsCondition& condition)
    {
        // Kind 0 tests a declaration, 1 negates its single child, 2 needs all children, 3 needs
        // one, and 4 carries a ready answer. With no children, 2 gives true while 1 and 3 give
        // false. An unlisted kind is false, which a surrounding negation turns into true.
        switch (condition.kind)
        {
        case 0:
            return SupportsDeclaration(resolver, condition.declaration);
        case 1:
            return condition.children.Count() == 1 && !EvaluateSupports(resolver, condition.children[0]);
        case 2:
            for (const css::SupportsCondition& child : condition.children)
                if (!EvaluateSupports(resolver, child))
                    return false;
            return true;
        case 3:
            for (const css::SupportsCondition& child : condition.children)
                if (EvaluateSupports(resolver, child))
                    return true;
            return false;
        case 4:
            return condition.result != 0;
        default:
            return false;
        }
    }
}
