// The CORS-preflight cache: matching, expiry, replacement, eviction and clearing.

#include "browser/net/PreflightCache.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace preflight_cache_tests
{
using browser::PreflightCache;
using core::test::Std;
using namespace core::literals;

namespace
{
    // Each test fills a cache under one origin and URL, then queries it with the current time
    // passed in as a plain number, so expiry is checked without a clock or a wait. An entry is
    // found by origin, URL, the credentials flag and a method or header name together. The checks
    // through At rely on entries keeping their insertion order, with a removal closing the gap.
    constexpr const char* O = "https://a.example";
    constexpr const char* U = "https://b.example/api";
}

TEST(PreflightCache, MethodMatching)
{
    PreflightCache cache;
    cache.AddMethod(O, U, false, "PUT", 100);
    EXPECT_TRUE(cache.MatchMethod(O, U, false, "PUT", 99));
    // The expiry is the first tick that no longer counts.
    EXPECT_FALSE(cache.MatchMethod(O, U, false, "PUT", 100));
    // Methods are case-sensitive; keys must match exactly.
    EXPECT_FALSE(cache.MatchMethod(O, U, false, "put", 0));
    EXPECT_FALSE(cache.MatchMethod(O, U, true, "PUT", 0));
    EXPECT_FALSE(cache.MatchMethod("https://c.example", U, false, "PUT", 0));
    EXPECT_FALSE(cache.MatchMethod(O, "https://b.example/api2", false, "PUT", 0));
    // A header entry never answers a method question.
    cache.AddHeader(O, U, false, "PATCH", 100);
    EXPECT_FALSE(cache.MatchMethod(O, U, false, "PATCH", 0));

    PreflightCache wildcard;
    wildcard.AddMethod(O, U, false, "*", 100);
    wildcard.AddMethod(O, U, true, "*", 100);
    EXPECT_TRUE(wildcard.MatchMethod(O, U, false, "DELETE", 0));
    // With the credentials flag set, "*" is no longer a wildcard but an ordinary method name:
    // DELETE misses, and only a request for "*" itself matches.
    EXPECT_FALSE(wildcard.MatchMethod(O, U, true, "DELETE", 0));
    EXPECT_TRUE(wildcard.MatchMethod(O, U, true, "*", 0));
}

TEST(PreflightCache, HeaderMatching)
{
    PreflightCache cache;
    cache.AddHeader(O, U, false, "X-Custom", 100);
    // Header names are stored in lower case, so the lookup may use a different case from the one
    // added.
    EXPECT_EQ(cache.At(0).headerName.View(), "x-custom"_sv);
    EXPECT_TRUE(cache.MatchHeader(O, U, false, "X-CUSTOM", 0));
    EXPECT_FALSE(cache.MatchHeader(O, U, false, "X-Custom2", 0));
    EXPECT_FALSE(cache.MatchHeader(O, U, true, "x-custom", 0));

    PreflightCache wildcard;
    wildcard.AddHeader(O, U, false, "*", 100);
    EXPECT_TRUE(wildcard.MatchHeader(O, U, false, "X-Anything", 0));
    // Authorization is the one name the wildcard leaves out, as the Fetch standard has it,
    // whatever its letter case.
    EXPECT_FALSE(wildcard.MatchHeader(O, U, false, "AUTHORIZATION", 0));
    EXPECT_FALSE(wildcard.MatchHeader(O, U, true, "X-Anything", 0));
    // A later named entry still answers for authorization.
    wildcard.AddHeader(O, U, false, "Authorization", 100);
    EXPECT_TRUE(wildcard.MatchHeader(O, U, false, "authorization", 0));
}

TEST(PreflightCache, ReplacementKeepsOneEntry)
{
    PreflightCache cache;
    cache.AddMethod(O, U, false, "PUT", 500);
    cache.AddMethod(O, U, true, "PUT", 500);
    cache.AddMethod(O, U, false, "PUT", 50);  // earlier, still taken
    // The flag is part of the key, so the third add rewrites index 0 in place and leaves the
    // credentialed entry at index 1 with its expiry of 500.
    ASSERT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.At(0).expiry, 50);
    EXPECT_EQ(cache.At(1).expiry, 500);
    EXPECT_FALSE(cache.MatchMethod(O, U, false, "PUT", 60));
    EXPECT_TRUE(cache.MatchMethod(O, U, true, "PUT", 60));
}

TEST(PreflightCache, EvictsTheEarliestExpiryAtTheLimit)
{
    PreflightCache cache;
    for (int i = 0; i < 1000; ++i)
    {
        const std::string method = "M" + std::to_string(i);
        // Entries 10 and 700 share the earliest expiry (long past); the rest expire later.
        const int64_t expiry = (i == 10 || i == 700) ? 1 : 10 + i;
        cache.AddMethod(O, U, false, core::StringView(method.data(), method.data() + method.size()), expiry);
    }
    ASSERT_EQ(cache.Count(), 1000u);
    // The cache is full, so one entry must go before this one fits. Entry 10 leaves and all later
    // ones move down by one: M11 to 10, M700 to 699, and the new header takes 999.
    cache.AddHeader(O, U, false, "x-new", 5000);
    ASSERT_EQ(cache.Count(), 1000u);
    // Of the two earliest, the lower index went.
    EXPECT_EQ(cache.At(10).method.View(), "M11"_sv);
    EXPECT_EQ(cache.At(699).method.View(), "M700"_sv);
    EXPECT_EQ(cache.At(999).headerName.View(), "x-new"_sv);
    // M700, now at 699, holds the earliest expiry and goes next. M699 stays at 698 and M701 moves
    // from 700 to 699.
    cache.AddHeader(O, U, false, "x-newer", 5000);
    EXPECT_EQ(cache.Count(), 1000u);
    EXPECT_EQ(Std(cache.At(698).method), "M699");
    EXPECT_EQ(Std(cache.At(699).method), "M701");
}

TEST(PreflightCache, RemoveAt)
{
    PreflightCache cache;
    cache.AddMethod(O, U, false, "A", 10);
    cache.AddMethod(O, U, false, "B", 10);
    cache.AddMethod(O, U, false, "C", 10);
    // C moves into the index B had, so a loop that removes by index must look at the same index
    // again.
    cache.RemoveAt(1);
    ASSERT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.At(0).method.View(), "A"_sv);
    EXPECT_EQ(cache.At(1).method.View(), "C"_sv);
    cache.RemoveAt(7);  // out of range: nothing
    EXPECT_EQ(cache.Count(), 2u);
}
}
