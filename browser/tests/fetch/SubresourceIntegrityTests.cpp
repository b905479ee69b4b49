// Subresource integrity: parsing metadata and matching bytes, with digests made by OpenSSL's
// dgst for the body "alert(1)" and the empty body.

#include "browser/net/SubresourceIntegrity.h"

#include <gtest/gtest.h>

#include <cstring>

namespace subresource_integrity_tests
{
namespace
{
    constexpr const char* Sha256 = "sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=";
    constexpr const char* Sha384 = "sha384-HT2E9NfWiuQ/w1PRai+hTyqW16NIoCGA/m8VQDUopfAtcz6YQjtsMmQd5uRbVDpW";
    constexpr const char* Sha512 =
        "sha512-+uuYUxxe7oWIShQrWEmMn/fixz/rxDP4qcAZddXLDM3nN8/tpk1ZC2jXQk6N+mXE65jwfzNVUJL/qjA3y9KbuQ==";

    bool Matches(const std::string& metadata, const char* body = "alert(1)")
    {
        return browser::MatchesIntegrity(core::StringView(metadata.data(), metadata.data() + metadata.size()), body, std::strlen(body));
    }

    TEST(SubresourceIntegrity, EachAlgorithmMatchesItsDigestOnly)
    {
        EXPECT_TRUE(Matches(Sha256));
        EXPECT_TRUE(Matches(Sha384));
        EXPECT_TRUE(Matches(Sha512));
        EXPECT_FALSE(Matches(Sha256, "alert(2)"));
        EXPECT_FALSE(Matches(Sha384, "alert(2)"));
        EXPECT_FALSE(Matches(Sha512, "alert(2)"));
        EXPECT_TRUE(Matches("sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=", ""));
        // The value is compared exactly: letter case and padding count.
        EXPECT_FALSE(Matches("sha256-BHHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI="));
        EXPECT_FALSE(Matches("sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI"));
        EXPECT_FALSE(Matches("sha256-"));
        EXPECT_FALSE(Matches("sha256"));
    }

    TEST(SubresourceIntegrity, TheStrongestAlgorithmGivenDecides)
    {
        // A good weaker digest does not rescue a bad stronger one, and the reverse holds.
        EXPECT_FALSE(Matches(std::string(Sha256) + " sha384-bad"));
        EXPECT_TRUE(Matches(std::string("sha256-bad ") + Sha384));
        EXPECT_TRUE(Matches(std::string("sha512-bad ") + Sha512 + " sha384-bad"));
        EXPECT_FALSE(Matches(std::string(Sha384) + "\tsha512-bad"));
    }

    TEST(SubresourceIntegrity, UnknownItemsAreIgnoredAndNoUsableItemMatchesAnything)
    {
        for (const char* metadata : {"", "   ", "md5-abc", "sha1-abc sha-256-x", "sha2567-x"})
            EXPECT_TRUE(Matches(metadata)) << metadata;
        EXPECT_TRUE(Matches(std::string("md5-x ") + Sha256));
        // Algorithm names in any letter case; options after "?" are not part of the value.
        EXPECT_TRUE(Matches("SHA256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=?ct=application/javascript"));
        EXPECT_TRUE(Matches(std::string("\n ") + Sha384 + " \f"));
        const core::Array<browser::IntegrityItem> items =
            browser::ParseIntegrityMetadata(core::StringView("md5-a sha384-b?x sha256-c-d sha512"));
        ASSERT_EQ(items.Count(), 3u);
        EXPECT_EQ(items[0].algorithm, 2);
        EXPECT_TRUE(items[0].value.View() == core::StringView("b"));
        EXPECT_EQ(items[1].algorithm, 1);
        EXPECT_TRUE(items[1].value.View() == core::StringView("c"));
        EXPECT_EQ(items[2].algorithm, 3);
        EXPECT_TRUE(items[2].value.IsEmpty());
    }
}
}
