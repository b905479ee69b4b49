#pragma once

// browser::style::SharedValue: the counted holder of one evaluated math
// expression, shared by CSS tokens, length-percentages and computed styles.
// The count is plain (not atomic): everything that shares a holder stays on
// the thread that styles the page. The expression never changes after the
// holder is made.

#include "browser/css/CalcExpression.h"

#include "core/Pointer.h"

namespace browser::style
{
    struct SharedValue : core::detail::CountedRecord
    {
        css::CalcExpression root;

        // A new holder owning the expression, with one reference for the caller.
        static core::RCPtr<SharedValue> Make(css::CalcExpression&& expression);

        // Drops one reference; the last one frees the holder and its tree.
        static void Release(SharedValue* holder) noexcept;
    };

    using SharedValueRef = core::RCPtr<SharedValue>;
}
