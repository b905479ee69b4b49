#include "core/Uri.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uri_tests
{
namespace
{
    using core::Uri;
    using namespace core::literals;

    using core::test::View;

    std::string Part(const Uri& uri, Uri::Range range) { return std::string(uri.View(range).Begin(), range.Length()); }

    std::vector<std::string> Segments(const Uri& uri)
    {
        std::vector<std::string> result;
        for (const Uri::Range& r : uri.segments)
            result.push_back(Part(uri, r));
        return result;
    }

    // name=value for every parameter.
    std::vector<std::string> Parameters(const Uri& uri)
    {
        std::vector<std::string> result;
        for (const Uri::QueryParameter& p : uri.parameters)
            result.push_back(Part(uri, p.name) + "=" + Part(uri, p.value));
        return result;
    }

    bool Parses(const std::string& text) { return Uri::Parse(View(text)).HasValue(); }

    TEST(UriTests, SplitsEveryPart)
    {
        const std::string input = "http://user:pass@example.com:8080/a/b?x=1&y#frag";
        core::Optional<Uri> parsed = Uri::Parse(View(input));
        ASSERT_TRUE(parsed);
        const Uri& uri = *parsed;
        EXPECT_EQ(input, Part(uri, Uri::Range{0, uri.text.Length()}));
        EXPECT_EQ("http", Part(uri, uri.scheme));
        EXPECT_EQ("user:pass@example.com:8080", Part(uri, uri.authority));
        EXPECT_EQ("user:pass", Part(uri, uri.userinfo));
        EXPECT_EQ("user", Part(uri, uri.user));
        EXPECT_EQ("pass", Part(uri, uri.password));
        EXPECT_EQ("example.com", Part(uri, uri.host));
        ASSERT_TRUE(uri.port);
        EXPECT_EQ(8080, *uri.port);
        EXPECT_EQ("/a/b", Part(uri, uri.path));
        EXPECT_EQ((std::vector<std::string>{"a", "b"}), Segments(uri));
        EXPECT_EQ("x=1&y", Part(uri, uri.query));
        EXPECT_EQ((std::vector<std::string>{"x=1", "y="}), Parameters(uri));
        // The value of "y" is empty and placed at the end of its piece.
        EXPECT_EQ((Uri::Range{43, 43}), uri.parameters[1].value);
        EXPECT_EQ("frag", Part(uri, uri.fragment));
        EXPECT_EQ(uri.text.Length(), uri.fragment.end);
    }

    TEST(UriTests, AbsentAndEmptyParts)
    {
        core::Optional<Uri> plain = Uri::Parse("http://host"_sv);
        ASSERT_TRUE(plain);
        EXPECT_EQ((Uri::Range{}), plain->userinfo);
        EXPECT_EQ((Uri::Range{}), plain->password);
        EXPECT_FALSE(plain->port);
        EXPECT_EQ((Uri::Range{11, 11}), plain->path);
        EXPECT_TRUE(plain->segments.IsEmpty());
        EXPECT_EQ((Uri::Range{}), plain->query);
        EXPECT_EQ((Uri::Range{}), plain->fragment);

        core::Optional<Uri> file = Uri::Parse("file:///c/x"_sv);
        ASSERT_TRUE(file);
        EXPECT_EQ((Uri::Range{7, 7}), file->authority);
        EXPECT_EQ((Uri::Range{7, 7}), file->host);
        EXPECT_EQ((std::vector<std::string>{"c", "x"}), Segments(*file));

        core::Optional<Uri> user = Uri::Parse("ftp://anon@h/"_sv);
        ASSERT_TRUE(user);
        EXPECT_EQ("anon", Part(*user, user->user));
        EXPECT_EQ((Uri::Range{}), user->password);
        EXPECT_EQ((std::vector<std::string>{""}), Segments(*user));

        core::Optional<Uri> emptyQuery = Uri::Parse("http://h/?#"_sv);
        ASSERT_TRUE(emptyQuery);
        EXPECT_EQ((Uri::Range{10, 10}), emptyQuery->query);
        EXPECT_EQ((Uri::Range{11, 11}), emptyQuery->fragment);
        EXPECT_TRUE(emptyQuery->parameters.IsEmpty());
    }

    TEST(UriTests, SchemeIsLoweredAndNothingElse)
    {
        core::Optional<Uri> uri = Uri::Parse("HtTp+X.y-Z://Host.EXAMPLE/Path%2F?Q=%aB#F"_sv);
        ASSERT_TRUE(uri);
        EXPECT_EQ("http+x.y-z://Host.EXAMPLE/Path%2F?Q=%aB#F", std::string(uri->text.Data(), uri->text.Length()));
        EXPECT_EQ("Path%2F", Part(*uri, uri->segments[0]));
        EXPECT_EQ((std::vector<std::string>{"Q=%aB"}), Parameters(*uri));
    }

    TEST(UriTests, StartsOfAReference)
    {
        core::Optional<Uri> path = Uri::Parse("/a/b"_sv);
        ASSERT_TRUE(path);
        EXPECT_EQ((Uri::Range{}), path->scheme);
        EXPECT_EQ((Uri::Range{}), path->authority);
        EXPECT_EQ("/a/b", Part(*path, path->path));

        core::Optional<Uri> network = Uri::Parse("//host:1/x"_sv);
        ASSERT_TRUE(network);
        EXPECT_EQ((Uri::Range{}), network->scheme);
        EXPECT_EQ("host", Part(*network, network->host));
        EXPECT_EQ(1, *network->port);

        core::Optional<Uri> mail = Uri::Parse("mailto:a@b.example"_sv);
        ASSERT_TRUE(mail);
        EXPECT_EQ((Uri::Range{}), mail->authority);
        EXPECT_EQ("a@b.example", Part(*mail, mail->path));
        EXPECT_EQ((std::vector<std::string>{"a@b.example"}), Segments(*mail));

        for (const char* bad : {"", "http", "http//x", "a/b", "?q", "#f", "http:", "1http://x", "-x:y", " http://x", "\xc3\xa9:x"})
            EXPECT_FALSE(Parses(bad)) << bad;
    }

    TEST(UriTests, Ports)
    {
        const std::pair<const char*, int> cases[] = {
            {"http://h:0/", 0},     {"http://h:65535/", 65535}, {"http://h:80", 80},   {"http://h:/", -1},
            {"http://h:08/", -1},   {"http://h:00/", -1},       {"http://h:65536/", -1}, {"http://h:99999/", -1},
            {"http://h:100000/", -1}, {"http://h:12a/", -1},    {"http://h:1:2/", -1}, {"http://h:-1/", -1},
        };
        for (const auto& [text, port] : cases)
        {
            core::Optional<Uri> uri = Uri::Parse(core::TStringView<core::UTF8>(text));
            if (port < 0)
            {
                EXPECT_FALSE(uri) << text;
                continue;
            }
            ASSERT_TRUE(uri) << text;
            ASSERT_TRUE(uri->port) << text;
            EXPECT_EQ(port, *uri->port) << text;
        }
    }

    TEST(UriTests, IPLiterals)
    {
        core::Optional<Uri> v6 = Uri::Parse("http://[2001:db8::7]:8080/x"_sv);
        ASSERT_TRUE(v6);
        EXPECT_EQ("[2001:db8::7]", Part(*v6, v6->host));
        EXPECT_EQ(8080, *v6->port);

        core::Optional<Uri> future = Uri::Parse("http://[v1F.abc:def!]/"_sv);
        ASSERT_TRUE(future);
        EXPECT_EQ("[v1F.abc:def!]", Part(*future, future->host));

        EXPECT_TRUE(Parses("http://[::ffff:1.2.3.4]"));
        EXPECT_TRUE(Parses("http://u@[::1]:1"));
        for (const char* bad : {"http://[::1]x/", "http://[::1]:/", "http://[fe80::1%25eth0]/", "http://[::1/x]",
                                "http://[::1", "http://[1.2.3.4]/", "http://[v.x]/", "http://[v1.]/", "http://[v1.%41]/",
                                "http://[]/", "http://h[::1]/"})
            EXPECT_FALSE(Parses(bad)) << bad;
    }

    TEST(UriTests, CharacterChecks)
    {
        for (const char* good : {"http://a.b-c_d~e!$&'()*+,;=/", "http://%41%4a%4A/", "http://h/p:@!$&'()*+,;=-._~/",
                                 "http://h/?a/b?c:d@e", "http://h/#a/b?c", "http://u%20:p:q@h/"})
            EXPECT_TRUE(Parses(good)) << good;
        for (const char* bad : {"http://a b/", "http://a@b@c/", "http://h%4/", "http://h%zz/", "http://h/%4g",
                                "http://h/a%", "http://h/?a%2", "http://h/#%x1", "http://h/a b", "http://h/?a b",
                                "http://h/#a#b", "http://u%4@h/", "http://u[@h/", "http://h/\xc3\xa9", "http://h/a\\b",
                                "http://h/?a[b]", "http://h/\"x\""})
            EXPECT_FALSE(Parses(bad)) << bad;
    }

    TEST(UriTests, QueryPieces)
    {
        core::Optional<Uri> uri = Uri::Parse("http://h/?a=1&&b=&=c&d=e=f&"_sv);
        ASSERT_TRUE(uri);
        EXPECT_EQ((std::vector<std::string>{"a=1", "b=", "=c", "d=e=f"}), Parameters(*uri));
        // A piece that starts with '=' has an empty name at its start.
        EXPECT_EQ((Uri::Range{18, 18}), uri->parameters[2].name);
    }

    TEST(UriTests, PathSegments)
    {
        core::Optional<Uri> uri = Uri::Parse("http://h/a//b/"_sv);
        ASSERT_TRUE(uri);
        EXPECT_EQ((std::vector<std::string>{"a", "", "b", ""}), Segments(*uri));
        core::Optional<Uri> root = Uri::Parse("/"_sv);
        ASSERT_TRUE(root);
        EXPECT_EQ((std::vector<std::string>{""}), Segments(*root));
        core::Optional<Uri> rootQuery = Uri::Parse("http://h/?q"_sv);
        ASSERT_TRUE(rootQuery);
        EXPECT_EQ((std::vector<std::string>{""}), Segments(*rootQuery));
    }

    TEST(UriTests, IsIPv6Address)
    {
        const std::pair<const char*, bool> cases[] = {
            {"::", true},
            {"1::", true},
            {"1:2:3:4:5:6:7:8", true},
            {"1:2:3:4:5:6:1.2.3.4", true},
            {"::ffff:1.2.3.4", true},
            {"::1", true},
            {"1:2:3:4:5:6:7::", true},
            {"ABCD:ef01::", true},
            {"::0.0.0.0", true},
            {"1:2:3:4:5:6:7", false},
            {"1::2::3", false},
            {":1:2:3:4:5:6:7", false},
            {"1:2:3:4:5:6:7:8:9", false},
            {"1:2:3:4:5:6:7:8::", false},
            {"12345::", false},
            {"::1.2.3.04", false},
            {"::1.2.3", false},
            {"::1.2.3.4.5", false},
            {"::256.1.1.1", false},
            {"1:2:3:4:5:6:7:1.2.3.4", false},
            {"1:", false},
            {":::", false},
            {"::1%eth0", false},
            {"", false},
            {"g::", false},
        };
        for (const auto& [text, valid] : cases)
        {
            const std::string s = text;
            EXPECT_EQ(valid, Uri::IsIPv6Address(s.data(), s.data() + s.size())) << text;
        }
    }

    TEST(UriTests, CopyAndMove)
    {
        core::Optional<Uri> parsed = Uri::Parse("https://example.org:443/a/b/c?x=1&y=2#top"_sv);
        ASSERT_TRUE(parsed);
        const Uri& original = *parsed;

        Uri copy(original);
        EXPECT_NE(original.text.Data(), copy.text.Data());
        EXPECT_TRUE(copy.text.Equals(original.text));
        EXPECT_EQ(3u, copy.segments.Capacity());
        EXPECT_EQ(2u, copy.parameters.Capacity());
        EXPECT_EQ(original.segments, copy.segments);
        EXPECT_EQ(original.parameters, copy.parameters);
        EXPECT_EQ(443, *copy.port);
        EXPECT_EQ("top", Part(copy, copy.fragment));

        Uri assigned;
        assigned = copy;
        EXPECT_TRUE(assigned.text.Equals(original.text));
        assigned = assigned;
        EXPECT_TRUE(assigned.text.Equals(original.text));
        EXPECT_EQ(3u, assigned.segments.Count());

        const char* buffer = copy.text.Data();
        Uri moved(std::move(copy));
        EXPECT_EQ(buffer, moved.text.Data());
        EXPECT_EQ(0u, copy.text.Length());
        EXPECT_EQ('\0', copy.text.Data()[0]);
        EXPECT_TRUE(copy.segments.IsEmpty());
        EXPECT_TRUE(copy.parameters.IsEmpty());
        EXPECT_FALSE(copy.port);

        Uri target = *Uri::Parse("/x"_sv);
        target = std::move(moved);
        EXPECT_EQ("example.org", Part(target, target.host));
        EXPECT_TRUE(moved.segments.IsEmpty());
        target = std::move(target);
        EXPECT_EQ("example.org", Part(target, target.host));
    }

    TEST(UriTests, HostileLengthsStayFlat)
    {
        // A long path of empty segments and a long query of empty pieces.
        std::string text = "http://h" + std::string(20000, '/') + "?" + std::string(20000, '&');
        core::Optional<Uri> uri = Uri::Parse(View(text));
        ASSERT_TRUE(uri);
        EXPECT_EQ(20000u, uri->segments.Count());
        EXPECT_TRUE(uri->parameters.IsEmpty());
    }
}
}
