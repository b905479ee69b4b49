#pragma once

// Intl.Collator objects: the resolved locale and the collator options
// (usage, sensitivity, caseFirst, numeric, ignorePunctuation) that
// javascript::CompareStrings compares under, and the bound compare function
// the compare getter makes once. javascript::InitializeCollator is shared with
// String.prototype.localeCompare.
//
// Failures (script exceptions): RangeError "Invalid collation : {0}", the
// locale list's and option readers' errors; TypeError "Method {0} called on
// incompatible receiver" from the prototype members.

#include "javascript/intl/Collation.h"
#include "javascript/intl/IntlFoundation.h"

namespace javascript
{
    class CollatorObject final : public IntlObject
    {
    public:
        // The default options.
        CollatorObject(Runtime* runtime, Object* prototype);
        ~CollatorObject() override;

        void Trace(Visitor& visitor) override;
        void Clear() noexcept override;

        CollatorOptions options;
        Value boundCompare;
    };

    void InitializeCollator(Runtime* runtime, CollatorObject* collator, const Value& locales, const Value& options);
    // A collator of the current realm initialised from the two arguments (counted).
    CellRef NewInitializedCollator(Runtime* runtime, const Value& locales, const Value& options);
    // Intl.Collator with its prototype members, the first step of
    // javascript::InstallCollatorAndSegmenter.
    void InstallIntlCollator(Runtime* runtime, Object* intl);
}
