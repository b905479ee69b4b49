/*
 * Reads a whole An+B expression from its tokens. Whitespace tokens are dropped but their positions
 * are remembered, so the code can still tell whether two tokens touched. The first token, or a
 * plus sign and the identifier after it, yields A and leaves in rest whatever the tokenizer glued
 * on behind the n. The shape of rest and the number of tokens left then decide how B is read.
 */
#include "browser/css/AnPlusB.h"

#include "browser/css/CssText.h"
#include "browser/css/Token.h"

#include <cmath>

namespace browser::css
{
    namespace
    {
        // Truncates toward zero and saturates: nth values beyond 32 bits must not wrap.
        int32_t AnPlusBInteger(double number) noexcept
        {
            // Converting NaN or an out-of-range double to an integer is undefined, so these cases
            // are settled before the cast.
            if (std::isnan(number))
                return 0;
            if (number >= 2147483647.0)
                return INT32_MAX;
            if (number <= -2147483648.0)
                return INT32_MIN;
            return static_cast<int32_t>(number);
        }

        // Negating INT32_MIN would overflow, so it saturates to INT32_MAX.
        int32_t AnPlusBNegate(int32_t value) noexcept { return value == INT32_MIN ? INT32_MAX : -value; }

        bool AnPlusBIsUnsignedInteger(const Token& token) noexcept
        {
            return token.kind == TokenKind::Number && token.isInteger && !token.Representation().IsEmpty() &&
                   token.Representation()[0] != '+' && token.Representation()[0] != '-';
        }

        bool AnPlusBIsSignedInteger(const Token& token) noexcept
        {
            return token.kind == TokenKind::Number && token.isInteger && !token.Representation().IsEmpty() &&
                   (token.Representation()[0] == '+' || token.Representation()[0] == '-');
        }

        bool AnPlusBStartsWithN(core::StringView text) noexcept
        {
            return !text.IsEmpty() && (text[0] == 'n' || text[0] == 'N');
        }
    }

    // A is stored before B is checked, so a false result can leave a changed; "2n 5" fails with a
    // already 2.
    bool ParseAnPlusB(core::StringView text, int32_t& a, int32_t& b)
    {
        const TokenVector all = Tokenize(text, false);
        // Holds indices into all, not tokens, which is what makes the adjacency test for a leading
        // plus possible.
        core::Array<uint64_t> kept;
        for (uint64_t i = 0; i < all.Count(); ++i)
            if (all[i].kind != TokenKind::Whitespace)
                kept.PushBack(i);
        if (kept.IsEmpty())
            return false;
        const Token& first = all[kept[0]];
        if (kept.Count() == 1)
        {
            if (first.MatchesIdent("odd"))
            {
                a = 2;
                b = 1;
                return true;
            }
            if (first.MatchesIdent("even"))
            {
                a = 2;
                b = 0;
                return true;
            }
            if (first.kind == TokenKind::Number && first.isInteger)
            {
                a = 0;
                b = AnPlusBInteger(first.number);
                return true;
            }
        }

        // The "n" part.
        core::StringView rest;
        uint64_t used = 0;
        // "2n-1" arrives as one dimension with number 2 and unit "n-1", which gives a = 2 and rest
        // "-1".
        if (first.kind == TokenKind::Dimension && first.isInteger && AnPlusBStartsWithN(first.value))
        {
            a = AnPlusBInteger(first.number);
            rest = core::StringView(first.value.Data() + 1, first.value.Data() + first.value.Length());
            used = 1;
        }
        else if (first.IsDelim('+') && kept.Count() > 1 && kept[1] == kept[0] + 1 &&
                 all[kept[1]].kind == TokenKind::Ident && AnPlusBStartsWithN(all[kept[1]].value))
        {
            const Token& ident = all[kept[1]];
            a = 1;
            rest = core::StringView(ident.value.Data() + 1, ident.value.Data() + ident.value.Length());
            used = 2;
        }
        else if (first.kind == TokenKind::Ident && first.value.Length() >= 2 && first.value[0] == '-' &&
                 (first.value[1] == 'n' || first.value[1] == 'N'))
        {
            a = -1;
            rest = core::StringView(first.value.Data() + 2, first.value.Data() + first.value.Length());
            used = 1;
        }
        else if (first.kind == TokenKind::Ident && AnPlusBStartsWithN(first.value))
        {
            a = 1;
            rest = core::StringView(first.value.Data() + 1, first.value.Data() + first.value.Length());
            used = 1;
        }
        else
            return false;

        // The "B" part.
        const uint64_t left = kept.Count() - used;
        if (rest.IsEmpty())
        {
            if (left == 0)
            {
                b = 0;
                return true;
            }
            const Token& next = all[kept[used]];
            // A lone number after the n must carry its own sign: "2n +1" gives b = 1, but "2n 1"
            // is refused.
            if (left == 1 && AnPlusBIsSignedInteger(next))
            {
                b = AnPlusBInteger(next.number);
                return true;
            }
            // With a separate sign the number must have none, so "2n + 1" passes and "2n + -1"
            // fails.
            if (left == 2 && (next.IsDelim('+') || next.IsDelim('-')) && AnPlusBIsUnsignedInteger(all[kept[used + 1]]))
            {
                const int32_t value = AnPlusBInteger(all[kept[used + 1]].number);
                b = next.IsDelim('-') ? AnPlusBNegate(value) : value;
                return true;
            }
            return false;
        }
        // The minus was glued to the n and the digits stand apart, as in "n- 1", which gives b =
        // -1.
        if (rest.Equals("-"))
        {
            if (left == 1 && AnPlusBIsUnsignedInteger(all[kept[used]]))
            {
                b = AnPlusBNegate(AnPlusBInteger(all[kept[used]].number));
                return true;
            }
            return false;
        }
        // The sign and the digits are both inside the token, as in "n-12", so nothing may follow
        // it.
        if (rest[0] == '-' && rest.Length() > 1 && left == 0)
        {
            int64_t value = 0;
            for (uint64_t i = 1; i < rest.Length(); ++i)
            {
                if (rest[i] < '0' || rest[i] > '9')
                    return false;
                // Adding stops once value reaches 2147483648, which keeps it far inside 64 bits
                // however many digits come; the remaining characters are still checked to be
                // digits.
                if (value < 2147483648LL)
                    value = value * 10 + (rest[i] - '0');
            }
            b = value >= 2147483648LL ? INT32_MIN : static_cast<int32_t>(-value);
            return true;
        }
        return false;
    }
}
