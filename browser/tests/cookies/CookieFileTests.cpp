/*
 * Checks how a cookie jar is written to disk and read back: the exact text of the file, which
 * lines a load accepts or drops, and the log that keeps cookies between saves. A test fills a
 * TestJar through StoreFromResponse or writes a file by hand with Line and File, then loads the
 * result and compares the cookies, the damage count and the files left in the folder. Jars share
 * nothing but the files under the fixture's temporary folder, so what a second jar knows has come
 * from disk. Time is the jar's now field, which stands still until a test moves it. Where a file
 * and a log are both read, Load comes before OpenJournal, because the log's changes go on top of
 * the file's cookies.
 */
#include "browser/cookies/CookieJar.h"

#include "browser/net/Encoding.h"
#include "browser/net/PublicSuffix.h"
#include "core/CRC.h"
#include "core/FileStream.h"
#include "core/FileSystem.h"
#include "core/PathName.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace cookie_file_tests
{
using core::test::ReadFileBytes;
using core::test::WriteFileBytes;
using namespace browser::cookies;
using namespace core::literals;
using core::test::Std;

// Times are in milliseconds: a cookie stored at Start with Max-Age=60 is expected in the file with
// the expiry 1700000060000.
constexpr int64_t Start = 1700000000000;
constexpr int64_t Day = 86400000;

// The same text as File({}) gives. The line break after the bracket stays even when there is no
// cookie line.
const std::string EmptyFile = "{\"version\": 1, \"cookies\": [\n]}\n";

// A real jar with only its clock replaced, so expiry and access times can be written into the
// tests as exact numbers.
class TestJar : public StandardCookieJar
{
public:
    // Each jar has its own clock and begins at Start. A reader that should see the same moment as
    // a writer whose clock was moved needs the value copied over.
    int64_t now = Start;

protected:
    int64_t Now() const override { return now; }
};

// The site is taken from the request's own URL, so this stands for a request within its own site.
// An embedded request needs MakeEmbeddedCookieRequest instead.
CookieRequest Request(const char* url)
{
    CookieRequest request;
    request.url = url;
    request.site = browser::SiteOfURLString(url);
    return request;
}

// Builds one cookie line without a check. The name and value go in unescaped, so a caller who
// wants a control character passes the JSON escape, such as "a\\tb". Since extra comes after the
// usual keys, a key repeated there overrides the earlier one: the tests rely on the reader taking
// the last of two equal keys.
std::string Line(const std::string& name, const std::string& value, const std::string& extra = "",
                 int64_t expires = Start + Day)
{
    return "{\"name\": \"" + name + "\", \"value\": \"" + value +
           "\", \"domain\": \"example.com\", \"path\": \"/\", \"expires\": " + std::to_string(expires) +
           ", \"created\": 1, \"accessed\": 2, \"hostOnly\": false, \"secure\": false, \"httpOnly\": false, "
           "\"partitioned\": false, \"sameSite\": \"default\", \"partition\": \"\"" +
           extra + "}";
}

// Puts each cookie on a line of its own with the comma at the end of the line before, as the jar's
// own layout does. Two lines A and B give "[", "A,", "B" and "]}" on four lines.
std::string File(const std::vector<std::string>& lines)
{
    std::string text = "{\"version\": 1, \"cookies\": [";
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "\n" : ",\n") + lines[i];
    return text + "\n]}\n";
}

class CookieFile : public core::test::TemporaryFolderTest
{
protected:
    CookieFile() : TemporaryFolderTest("ckf") {}

    core::PathName Path() const { return At("Cookies.json"); }
};

// Compares two sets without regard to order: equal counts, and for each cookie of a one in b with
// the same name, domain, path and partition key. A failed ASSERT here leaves only this helper, and
// the calling test runs on.
void ExpectSameCookies(const core::Array<Cookie>& a, const core::Array<Cookie>& b)
{
    ASSERT_EQ(a.Count(), b.Count());
    for (uint64_t i = 0; i < a.Count(); ++i)
    {
        // Order within the map may differ; find the namesake.
        const Cookie* match = nullptr;
        // These four fields are a cookie's identity. The rest are compared afterwards, so a wrong
        // flag is reported as that flag and not as a missing cookie.
        for (const Cookie& candidate : b)
            if (candidate.name.Equals(a[i].name) && candidate.domain.Equals(a[i].domain) &&
                candidate.path.Equals(a[i].path) && candidate.partitionKey.Equals(a[i].partitionKey))
                match = &candidate;
        // Has to be an ASSERT, as the lines below read through the pointer.
        ASSERT_NE(match, nullptr) << Std(a[i].name);
        EXPECT_EQ(Std(match->value), Std(a[i].value));
        EXPECT_EQ(match->hostOnly, a[i].hostOnly);
        EXPECT_EQ(match->expiry, a[i].expiry);
        EXPECT_EQ(match->creation, a[i].creation);
        EXPECT_EQ(match->lastAccess, a[i].lastAccess);
        EXPECT_EQ(match->secure, a[i].secure);
        EXPECT_EQ(match->httpOnly, a[i].httpOnly);
        EXPECT_EQ(match->sameSite, a[i].sameSite);
        EXPECT_EQ(match->partitioned, a[i].partitioned);
    }
}

TEST_F(CookieFile, EmptyJarWritesHeaderAndEndOnly)
{
    TestJar jar;
    ASSERT_TRUE(jar.Save(Path()));
    EXPECT_EQ(ReadFileBytes(Path()), EmptyFile);
    // The companion path must hold nothing once a save has succeeded, or a later load without the
    // main file would read it.
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(Path())));
    TestJar reader;
    EXPECT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.CookieCount(), 0u);
}

// A missing file counts as success with no cookies, and loading must not create one. An existing
// file of zero bytes is another matter: it counts as damage.
TEST_F(CookieFile, MissingFileIsAFirstRun)
{
    TestJar jar;
    EXPECT_TRUE(jar.Load(Path()));
    EXPECT_EQ(jar.CookieCount(), 0u);
    EXPECT_FALSE(core::FileSystem::IsFile(Path()));
}

// Pins the file byte for byte. A changed key order, space or escape fails here, and it would also
// change the check at the end of the line, which is computed over that text.
TEST_F(CookieFile, WritesTheFixedLayout)
{
    TestJar jar;
    ASSERT_TRUE(jar.StoreFromResponse(Request("https://www.example.com/"),
                                      "id=\"q\\\"z; Max-Age=60; Secure; HttpOnly; SameSite=Strict; Domain=example.com; "
                                      "Path=/a\tb"));
    ASSERT_TRUE(jar.Save(Path()));
    const std::string expected =
        "{\"version\": 1, \"cookies\": [\n"
        "{\"name\": \"id\", \"value\": \"\\\"q\\\\\\\"z\", \"domain\": \"example.com\", \"path\": \"/a\\u0009b\", "
        "\"expires\": 1700000060000, \"created\": 1700000000000, \"accessed\": 1700000000000, \"hostOnly\": false, "
        "\"secure\": true, \"httpOnly\": true, \"partitioned\": false, \"sameSite\": \"strict\", \"partition\": \"\", "
        // The CRC-32 of the line before it.
        "\"check\": \"eba1b237\"}"
        "\n]}\n";
    EXPECT_EQ(ReadFileBytes(Path()), expected);
}

// Stores cookies that differ in flags, scope, name and characters, then demands that a second jar
// holds the same set, times included.
TEST_F(CookieFile, RoundTripKeepsEveryField)
{
    TestJar jar;
    const CookieRequest top = Request("https://www.example.com/a/b");
    ASSERT_TRUE(jar.StoreFromResponse(top, "plain=1; Max-Age=600"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "=nameless; Max-Age=600"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "flags=x; Max-Age=600; Secure; HttpOnly; SameSite=Lax; Path=/a"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "none=y; Max-Age=600; Secure; SameSite=None; Domain=example.com"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "odd=bogus; Max-Age=600; SameSite=whatever"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "chips=1; Max-Age=600; Secure; Partitioned; SameSite=None"));
    // Comes from a widget embedded in a page of another site. The comparison matches cookies by
    // partition key too, so whatever key the jar gives this one has to survive the file.
    ASSERT_TRUE(jar.StoreFromResponse(MakeEmbeddedCookieRequest("https://widget.example.net/", "https://example.org/", ""),
                                      "auto=1; Max-Age=600; Secure; SameSite=None"));
    ASSERT_TRUE(jar.StoreFromResponse(top, "quoted=a\"b\\cd; Max-Age=600; Path=/a\tb"));
    ASSERT_TRUE(jar.StoreFromResponse(Request("http://[::1]/"), "six=1; Max-Age=600; Domain=[::1]"));
    // Moves the clock so that an access time can differ from the creation time. Otherwise a reader
    // that mixed up the two fields would still pass.
    jar.now += 5;
    jar.CookieHeaderFor(top); // gives some cookies a later access time
    ASSERT_TRUE(jar.StoreFromResponse(top, "session=1"));
    ASSERT_TRUE(jar.Save(Path()));

    TestJar reader;
    reader.now = jar.now;
    ASSERT_TRUE(reader.Load(Path()));
    // This is the test's own array, so removing from it leaves the jar alone. The i-- in the loop
    // steps back because the next cookie slides into the freed place; at index 0 the unsigned
    // value wraps round and ++i brings it back to 0.
    core::Array<Cookie> expected = jar.AllCookies();
    // The session cookie stays behind.
    for (uint64_t i = 0; i < expected.Count(); ++i)
        if (!expected[i].IsPersistent())
            expected.RemoveAt(i--);
    ExpectSameCookies(expected, reader.AllCookies());
    // The jar wrote these lines itself, check included, so loading them is no reason to write the
    // file again.
    EXPECT_FALSE(reader.NeedsSaving());
}

TEST_F(CookieFile, SessionAndExpiredCookiesStayOut)
{
    TestJar jar;
    const CookieRequest request = Request("https://example.com/");
    ASSERT_TRUE(jar.StoreFromResponse(request, "session=1"));
    ASSERT_TRUE(jar.StoreFromResponse(request, "soon=1; Max-Age=10"));
    ASSERT_TRUE(jar.StoreFromResponse(request, "later=1; Max-Age=100"));
    // Lands exactly on the expiry of "soon", Start + 10000, so a cookie whose expiry equals the
    // present time already counts as expired.
    jar.now += 10000; // soon has expired, though nothing looked it up
    ASSERT_TRUE(jar.Save(Path()));
    const std::string text = ReadFileBytes(Path());
    EXPECT_EQ(text.find("session"), std::string::npos);
    EXPECT_EQ(text.find("soon"), std::string::npos);
    EXPECT_NE(text.find("later"), std::string::npos);

    TestJar nextStart;
    // Again the exact limit: Max-Age=100 gives Start + 100000. The cookie is in the file, and it
    // is the load that must leave it out.
    nextStart.now = Start + 100000; // "later" has expired meanwhile
    ASSERT_TRUE(nextStart.Load(Path()));
    EXPECT_EQ(nextStart.CookieCount(), 0u);
}

// A line written before lines carried their check is read when every key the writer writes is there
// and of its kind, and nothing else is; any other line is damage, dropped and said, never taken with
// defaults that would weaken it (a lost "httpOnly" would open the cookie to scripts).
TEST_F(CookieFile, ReaderTakesOnlyWholeLines)
{
    // Overrides three keys by repeating them at the end of the line. The checks below expect the
    // later values, which shows that the reader accepts repeated keys and lets the last one win.
    const std::string both = Line("both", "1", ", \"hostOnly\": true, \"sameSite\": \"lax\", \"partition\": \"p\"");
    // This line holds "httpOnly" twice, false from Line and true from extra. The rfind spoils the
    // last and the find then reaches the first, so no good key is left. Spoiling only one would
    // test an unknown key beside a valid flag.
    std::string noHttpOnly = Line("nohttponly", "1", ", \"httpOnly\": true");
    noHttpOnly.replace(noHttpOnly.rfind("\"httpOnly\""), 10, "\"httpOnlx\"");
    noHttpOnly.replace(noHttpOnly.find("\"httpOnly\""), 10, "\"httpOnlx\"");
    std::string noExpires = Line("noexpires", "1");
    noExpires.replace(noExpires.find("\"expires\""), 9, "\"expirex\"");
    // Where a row repeats a key through extra, the bad value is the one that counts. The early
    // row, for example, has the creation Start + 2 * Day against Line's expiry of Start + Day, so
    // the cookie would have ended a day before it was made.
    const struct
    {
        const char* what;
        std::string line;
    } damaged[] = {
        {"a flag that is text", Line("capital", "1", ", \"secure\": \"true\"")},
        {"a flag that is a number", Line("number", "1", ", \"httpOnly\": 1")},
        {"a sameSite of another case", Line("lax", "1", ", \"sameSite\": \"Lax\"")},
        {"no name nor value", Line("", "")},
        {"a damaged httpOnly key", noHttpOnly},
        {"a damaged expires key", noExpires},
        {"no domain", "{\"name\": \"nodomain\", \"value\": \"1\", \"path\": \"/\", \"expires\": 99999999999999}"},
        {"a float expiry", Line("float", "1", ", \"expires\": 1800000000000.9")},
        {"an expiry before the creation", Line("early", "1", ", \"created\": " + std::to_string(Start + 2 * Day))},
        {"a domain with a dot in front", Line("dot", "1", ", \"domain\": \".example.com\"")},
        {"a path without its slash", Line("slash", "1", ", \"path\": \"p\"")},
        {"SameSite None without Secure", Line("none", "1", ", \"sameSite\": \"none\"")},
        {"partitioned without a key", Line("part", "1", ", \"secure\": true, \"partitioned\": true")},
        {"a __Host- cookie that is not host-only", Line("__Host-a", "1", ", \"secure\": true")},
        {"an unknown key", Line("unknown", "1", ", \"future\": [1, 2]")},
        {"bad base64 bytes", Line("bytes", "1", ", \"valueBytes\": \"!!\"")},
        {"not an object", "[\"not an object\"]"},
        {"a number", "42"},
    };
    for (const auto& c : damaged)
    {
        SCOPED_TRACE(c.what);
        // The damaged line stands between two good ones, so a reader that stops at the first bad
        // line, or loses its place after it, misses the last cookie. That last line also shows
        // that a cookie without a name is valid as long as it has a value.
        WriteFileBytes(Path(), File({both, c.line, Line("", "valueonly")}));
        TestJar jar;
        ASSERT_TRUE(jar.Load(Path()));
        EXPECT_EQ(1u, jar.DamagedOnLoad());
        const core::Array<Cookie> cookies = jar.AllCookies();
        ASSERT_EQ(cookies.Count(), 2u);
        // AllCookies promises no order, so the two cookies are told apart by name.
        for (const Cookie& cookie : cookies)
            if (cookie.name == "both"_sv)
            {
                EXPECT_TRUE(cookie.hostOnly);
                EXPECT_EQ(cookie.sameSite, SameSite::Lax);
                EXPECT_EQ(Std(cookie.partitionKey), "p");
                // The creation and access times are the 1 and 2 that Line wrote, not the time of
                // the load.
                EXPECT_EQ(cookie.creation, 1);
                EXPECT_EQ(cookie.lastAccess, 2);
            }
            else
            {
                EXPECT_TRUE(cookie.name.IsEmpty());
                EXPECT_EQ(Std(cookie.value), "valueonly");
            }
        // Frees the name for the next row. While a copy exists, a further one gets a numbered
        // name, and the check after the loop needs the name unused.
        core::FileSystem::Delete(At("Cookies.json.damaged"));
    }
    // Expired since it was written is no damage.
    WriteFileBytes(Path(), File({both, Line("old", "1", "", Start - 1)}));
    TestJar jar;
    ASSERT_TRUE(jar.Load(Path()));
    // The old line expires at Start - 1, just before the jar's clock but after its creation at 1.
    // It is therefore a whole line that is merely out of date: left out, not counted and not
    // copied.
    EXPECT_EQ(0u, jar.DamagedOnLoad());
    EXPECT_EQ(1u, jar.CookieCount());
    EXPECT_FALSE(core::FileSystem::IsFile(At("Cookies.json.damaged")));
}

// The line with the check the writer gives it: the CRC-32 of the line before the check.
std::string Checked(const std::string& line)
{
    // Takes off the closing brace, because the check covers the text from the opening brace up to
    // the comma before "check". The brace is put back after it.
    std::string body = line.substr(0, line.size() - 1);
    char digits[9];
    // The %08x pads with zeros to eight lower-case digits, which with the ending NUL fill the nine
    // bytes of the buffer.
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(core::CRC::Compute(body.data(), body.size())));
    return body + ", \"check\": \"" + digits + "\"}";
}

// A line, checked or not, holds only a cookie the jar itself could have stored: a name and value
// that a Set-Cookie header can give (no line break to end the Cookie header a server reads, no NUL,
// no ";" to add a cookie) and a domain as the jar keeps it (a request's host; not a public suffix
// for a domain cookie). Any other is damage: dropped, said, copied aside, and not saved again.
TEST_F(CookieFile, ACookieTheJarWouldRefuseIsDamageEvenWithItsCheck)
{
    // A control that every row loads beside the refused line. If it were missing too, the reader
    // would have dropped more than the line at fault.
    const std::string good = Line("good", "1");
    // Sets the domain and the host-only flag by repeating both keys in extra. The same text can be
    // fine for one kind and refused for the other: "com" is damage as a domain cookie and kept as
    // a host-only one.
    const auto domain = [](const std::string& name, const char* domainText, bool hostOnly) {
        return Line(name, "1", std::string(", \"domain\": \"") + domainText + "\", \"hostOnly\": " +
                                   (hostOnly ? "true" : "false"));
    };
    // Control characters are given as JSON escapes, so the file's lines stay whole and the
    // character appears only once the JSON is decoded. The long row has a name of 4 bytes and a
    // value of 4093, 4097 together and one past the limit. Its counterpart among the kept lines
    // has 4 + 4092 = 4096.
    const struct
    {
        const char* what;
        std::string line;
    } refused[] = {
        {"a value with a line break", Line("crlf", "a\\r\\nX-Injected: 1")},
        {"a value with a NUL", Line("nul", "a\\u0000b")},
        {"a value with a DEL", Line("del", "a\\u007fb")},
        {"a value with a semicolon", Line("semicolon", "a; b=2")},
        {"a value with a space in front", Line("space", " a")},
        {"a value with a tab at its end", Line("tab", "a\\t")},
        {"a value with a tab inside", Line("innertab", "a\\tb")},
        {"a name with a tab inside", Line("a\\tb", "1")},
        {"a name with an equals sign", Line("a=b", "1")},
        {"a name with a semicolon", Line("a;b", "1")},
        {"a name with a line feed", Line("a\\nb", "1")},
        {"a name and value past 4096 bytes", Line("long", std::string(4093, 'v'))},
        {"a nameless value with __Host-", Line("", "__Host-x")},
        {"a domain cookie for a public suffix", domain("com", "com", false)},
        {"a domain cookie for a public suffix of two labels", domain("couk", "co.uk", false)},
        {"a domain cookie for localhost", domain("localhost", "localhost", false)},
        {"a host that is no URL's host", domain("short", "0.0.1", true)},
        {"a domain that is no URL's host", domain("shortdomain", "0.0.1", false)},
        {"a domain with a slash", domain("slash", "a/b.example", false)},
        {"a domain with a port", domain("port", "example.com:80", true)},
        {"a domain with user information", domain("user", "evil@example.com", true)},
        {"a percent-encoded domain", domain("percent", "%65xample.com", true)},
        {"an empty domain", domain("empty", "", true)},
    };
    // Runs the table with and without checks. A matching check shows only that the line is
    // unchanged since the check was computed, so the rules for names, values and domains must hold
    // either way.
    for (const bool checked : {false, true})
        for (const auto& c : refused)
        {
            SCOPED_TRACE(std::string(c.what) + (checked ? ", checked" : ", unchecked"));
            WriteFileBytes(Path(), File({checked ? Checked(good) : good, checked ? Checked(c.line) : c.line}));
            TestJar jar;
            ASSERT_TRUE(jar.Load(Path()));
            EXPECT_EQ(1u, jar.DamagedOnLoad());
            const core::Array<Cookie> cookies = jar.AllCookies();
            ASSERT_EQ(1u, cookies.Count());
            EXPECT_EQ("good", Std(cookies[0].name));
            EXPECT_TRUE(core::FileSystem::IsFile(At("Cookies.json.damaged")));
            // Saving writes only what the jar holds, so the refused line disappears from the file
            // and the next load finds no damage.
            ASSERT_TRUE(jar.Save(Path()));
            TestJar reread;
            ASSERT_TRUE(reread.Load(Path()));
            EXPECT_EQ(1u, reread.CookieCount());
            EXPECT_EQ(0u, reread.DamagedOnLoad());
            core::FileSystem::Delete(At("Cookies.json.damaged"));
        }

    // What the jar does store reads back: a host-only cookie of a single-label host, of a public
    // suffix met as a host, of an IP address; a domain cookie of an IP address (as earlier builds
    // kept one; it matches only itself); a space, "=" and non-ASCII bytes inside a value; a name
    // and value of 4096 bytes.
    const std::string kept[] = {
        domain("local", "localhost", true),   domain("suffix", "com", true),
        domain("v6", "[::1]", true),          domain("v4", "127.0.0.1", false),
        Line("inner", "a b=c \\u00e9"),      Line("full", std::string(4092, 'v')),
    };
    // The counterpart of the refused table: each line loads alone, and no damage may be counted.
    // It guards against rules so strict that a user's stored cookies would be lost.
    for (const bool checked : {false, true})
        for (const std::string& line : kept)
        {
            SCOPED_TRACE(line);
            WriteFileBytes(Path(), File({checked ? Checked(line) : line}));
            TestJar jar;
            ASSERT_TRUE(jar.Load(Path()));
            EXPECT_EQ(0u, jar.DamagedOnLoad());
            EXPECT_EQ(1u, jar.CookieCount());
        }
}

// Both lines have the same name, domain, path and partition key, so they are one cookie. File
// order decides, since their times are equal too.
TEST_F(CookieFile, LaterDuplicateWins)
{
    WriteFileBytes(Path(), File({Line("a", "first"), Line("a", "second")}));
    TestJar jar;
    ASSERT_TRUE(jar.Load(Path()));
    const core::Array<Cookie> cookies = jar.AllCookies();
    ASSERT_EQ(cookies.Count(), 1u);
    EXPECT_EQ(Std(cookies[0].value), "second");
}

// A companion file on its own is read as if it were the main one, so its cookies are not lost. As
// soon as the main file exists, it is used and the companion's cookies are not mixed in.
TEST_F(CookieFile, CompanionFileIsReadWhenTheFileIsMissing)
{
    WriteFileBytes(core::FileSystem::NewFilePath(Path()), File({Line("fromnew", "1")}));
    TestJar jar;
    ASSERT_TRUE(jar.Load(Path()));
    ASSERT_EQ(jar.CookieCount(), 1u);
    EXPECT_EQ(Std(jar.AllCookies()[0].name), "fromnew");

    // With both present, the file itself counts.
    WriteFileBytes(Path(), File({Line("fromfile", "1")}));
    TestJar second;
    ASSERT_TRUE(second.Load(Path()));
    ASSERT_EQ(second.CookieCount(), 1u);
    EXPECT_EQ(Std(second.AllCookies()[0].name), "fromfile");
}

// A file that cannot be read whole is kept as a copy beside it; the jar takes the cookies of every
// line that still reads as one (damage costs the cookies it is in, not the file), counts the places
// it could not read, and is marked changed, so that the cookies read are saved over the damaged file.
TEST_F(CookieFile, DamagedFileIsCopiedItsReadableCookiesTakenAndSavedOverIt)
{
    const std::string head = "{\"version\": 1, \"cookies\": [\n";
    // The damaged cases start from a file a real jar saved, because its lines carry checks. Lines
    // built by hand have none, so a changed byte that is still good JSON would go unnoticed there.
    TestJar writer;
    for (const char* header : {"a=1; Max-Age=600", "b=2; Max-Age=600", "c=3; Max-Age=600"})
        ASSERT_TRUE(writer.StoreFromResponse(Request("https://example.com/"), header));
    ASSERT_TRUE(writer.Save(Path()));
    const std::string saved = ReadFileBytes(Path());
    std::string quote = saved;
    // Overwrites the opening quote of the value, so the line break falls between the key and its
    // value.
    quote[quote.find("\"2\"")] = '\n';
    std::string split = saved;
    // One position further on, the break replaces the 2 itself. Either way the cookie's line falls
    // into two pieces, and the table still expects a count of one.
    split[split.find("\"2\"") + 1] = '\n';
    std::string zeros = saved;
    // The 64 bytes end well inside the line of b, so the line break before c survives and the
    // reader can pick up again there.
    zeros.replace(zeros.find("\"b\""), 64, std::string(64, '\0'));
    std::string digit = saved;
    // Position 30 after the name's opening quote is the first letter of the domain, and the
    // flipped bit turns "example.com" into "dxample.com". That is still good JSON and a plausible
    // domain, so only the check can tell.
    digit[digit.find("\"b\"") + 30] ^= 1;
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> kept;
        uint64_t damaged;
    };
    // Cutting three bytes off the saved text removes "]}" and the last line break. All the cookies
    // are still whole, yet the missing end counts as one damage. The rows with an empty kept list
    // show that damage without a readable cookie is still a successful load.
    const Case cases[] = {
        {"cut off", head + Line("a", "1") + ",\n", {"a"}, 1},
        {"cut after the last cookie", saved.substr(0, saved.size() - 3), {"a", "b", "c"}, 1},
        {"a newline written over a quote", quote, {"a", "c"}, 1},
        {"a newline that splits a value", split, {"a", "c"}, 1},
        {"zeros over a cookie", zeros, {"a", "c"}, 1},
        {"a changed byte the JSON still reads", digit, {"a", "c"}, 1},
        {"no cookies member", "{\"version\": 1}", {}, 1},
        {"cookies that are no list", "{\"version\": 1, \"cookies\": {}}", {}, 1},
        {"another kind of file", "[1, 2, 3]", {}, 1},
        {"empty", "", {}, 1},
        {"bytes", std::string("\0\0\0\xFF", 4), {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Path(), c.text);
        TestJar jar;
        EXPECT_TRUE(jar.Load(Path()));
        std::vector<std::string> names;
        for (const Cookie& cookie : jar.AllCookies())
            names.push_back(Std(cookie.name));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(c.kept, names);
        EXPECT_EQ(c.damaged, jar.DamagedOnLoad());
        // The file stays until the save, and its copy is kept.
        EXPECT_EQ(ReadFileBytes(Path()), c.text);
        const core::PathName aside = At("Cookies.json.damaged");
        ASSERT_TRUE(core::FileSystem::IsFile(aside));
        ASSERT_TRUE(jar.DamagedCopy().HasValue());
        EXPECT_EQ(aside.ToNativeString(), jar.DamagedCopy()->ToNativeString());
        EXPECT_EQ(ReadFileBytes(aside), c.text);
        // Without this mark, a caller that saves only when needed would leave the damaged file in
        // place and meet the same damage at each start.
        EXPECT_TRUE(jar.NeedsSaving());

        // What was read is saved, with nothing changed since; the next start reads it whole.
        ASSERT_TRUE(jar.Save(Path()));
        TestJar reader;
        ASSERT_TRUE(reader.Load(Path()));
        EXPECT_EQ(reader.CookieCount(), c.kept.size());
        EXPECT_EQ(0u, reader.DamagedOnLoad());
        EXPECT_FALSE(reader.NeedsSaving());
        // The copy must survive both the save and the clean load, because after the save nothing
        // else holds the original bytes.
        EXPECT_EQ(ReadFileBytes(aside), c.text);
        // The next case expects its copy under the plain name, so this one has to go first.
        core::FileSystem::Delete(aside);
    }
}

// A file a later jar wrote is left as it is, its cookies unread (Load answers false, as for a file
// that cannot be read): never taken for damage, copied aside and written over.
TEST_F(CookieFile, ALaterVersionsFileIsLeftAlone)
{
    // The later version must be noticed wherever it stands: in front of text that cannot be
    // parsed, or after the list of cookies. The last two rows hold the other side, where version 1
    // and a lower one are read as usual.
    const struct
    {
        const char* what;
        std::string text;
        bool later;
    } cases[] = {
        {"the fixed layout of version 2", "{\"version\": 2, \"cookies\": [\n" + Line("a", "1") + "\n]}\n", true},
        {"a later layout that is no JSON", "{\"version\": 12, \"jars\": [\n\x01\x02\n", true},
        {"JSON with its version last", "{\"cookies\": [" + Line("a", "1") + "], \"version\": 7}", true},
        {"this jar's own version", File({Line("a", "1")}), false},
        {"a version below this jar's", "{\"version\": 0, \"cookies\": [" + Line("a", "1") + "]}", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFileBytes(Path(), c.text);
        TestJar jar;
        // Load answers false exactly when the version is later, which lets a caller tell this from
        // damage, where it answers true. A caller that saved over the file regardless would
        // destroy cookies this jar did not read.
        EXPECT_EQ(!c.later, jar.Load(Path()));
        EXPECT_EQ(c.later, jar.NewerOnLoad());
        EXPECT_EQ(c.later ? 0u : 1u, jar.CookieCount());
        EXPECT_EQ(0u, jar.DamagedOnLoad());
        EXPECT_EQ(c.text, ReadFileBytes(Path()));
        EXPECT_FALSE(core::FileSystem::IsFile(At("Cookies.json.damaged")));
    }
}

// The second copy gets ".2" added to its name. Reusing the first name would wipe out the only
// remaining text of the earlier damage.
TEST_F(CookieFile, SecondDamagedFileDoesNotReplaceTheFirst)
{
    WriteFileBytes(Path(), "first damage");
    TestJar jar;
    ASSERT_TRUE(jar.Load(Path()));
    WriteFileBytes(Path(), "second damage");
    ASSERT_TRUE(jar.Load(Path()));
    EXPECT_EQ(ReadFileBytes(At("Cookies.json.damaged")), "first damage");
    EXPECT_EQ(ReadFileBytes(At("Cookies.json.damaged.2")), "second damage");
}

// Cookie bytes that are not UTF-8 keep the file valid JSON and come back
// exactly.
TEST_F(CookieFile, InvalidUtf8IsWrittenEscapedAndReadBackExactly)
{
    TestJar jar;
    // None of these three bytes can stand here in valid UTF-8, nor can the lone 80 in the name
    // below.
    const std::string value = "caf\xE9\xFF\xC3";
    const std::string name = "n\x80";
    const std::string header = name + "=" + value + "; Max-Age=60; Path=/d\xE9j\xE0";
    ASSERT_TRUE(jar.StoreFromResponse(Request("https://example.com/"), core::test::View(header)));
    ASSERT_TRUE(jar.Save(Path()));
    const std::string text = ReadFileBytes(Path());
    // The whole file has to be valid, not just the cookie's line. The raw bytes therefore go under
    // keys of their own, one for each of the name, value and path that needs it.
    EXPECT_TRUE(browser::encoding::IsValidUTF8(core::test::View(text)));
    EXPECT_NE(text.find("\"valueBytes\""), std::string::npos);
    EXPECT_NE(text.find("\"nameBytes\""), std::string::npos);
    EXPECT_NE(text.find("\"pathBytes\""), std::string::npos);

    TestJar reader;
    ASSERT_TRUE(reader.Load(Path()));
    const core::Array<Cookie> cookies = reader.AllCookies();
    ASSERT_EQ(cookies.Count(), 1u);
    // Compares bytes, so a replacement character put in for a bad byte would fail.
    EXPECT_EQ(Std(cookies[0].name), name);
    EXPECT_EQ(Std(cookies[0].value), value);
    EXPECT_EQ(Std(cookies[0].path), "/d\xE9j\xE0");
}

TEST_F(CookieFile, LoadingEvictsAsAtRunTime)
{
    std::vector<std::string> lines;
    // The access times fall as i grows, from 1000 for c0 to 816 for c184. With room for 180, the
    // cookies at 816 to 820 go and those from 821 up stay, which is why the check below asks for
    // more than 820. Cookies evicted this way are not counted as damage.
    for (int i = 0; i < 185; ++i)
        lines.push_back("{\"name\": \"c" + std::to_string(i) +
                        "\", \"value\": \"1\", \"domain\": \"example.com\", \"path\": \"/\", \"expires\": " +
                        std::to_string(Start + Day) + ", \"created\": 1, \"accessed\": " +
                        std::to_string(1000 - i) +
                        ", \"hostOnly\": false, \"secure\": false, \"httpOnly\": false, \"partitioned\": false, "
                        "\"sameSite\": \"default\", \"partition\": \"\"}");
    WriteFileBytes(Path(), File(lines));
    TestJar jar;
    ASSERT_TRUE(jar.Load(Path()));
    EXPECT_EQ(jar.CookieCount(), 180u);
    EXPECT_EQ(0u, jar.DamagedOnLoad());
    // The five least recently accessed (the last five lines) went.
    for (const Cookie& cookie : jar.AllCookies())
        EXPECT_GT(cookie.lastAccess, 1000 - 180);
    // Lines without their check ask for the file to be written anew, with them; loading a file
    // the jar wrote is no change.
    EXPECT_TRUE(jar.NeedsSaving());
    ASSERT_TRUE(jar.Save(Path()));
    TestJar again;
    ASSERT_TRUE(again.Load(Path()));
    EXPECT_FALSE(again.NeedsSaving());
}

TEST_F(CookieFile, SaveRecordsTheCounterAndLeavesNoCompanion)
{
    TestJar jar;
    ASSERT_TRUE(jar.StoreFromResponse(Request("https://example.com/"), "a=1; Max-Age=60"));
    EXPECT_TRUE(jar.NeedsSaving());
    ASSERT_TRUE(jar.Save(Path()));
    EXPECT_FALSE(jar.NeedsSaving());
    // The jar is unchanged for as long as these two counters agree. A save records the count it
    // wrote, and the next stored cookie moves the other one ahead.
    EXPECT_EQ(jar.SavedCounter(), jar.ChangeCounter());
    ASSERT_TRUE(jar.StoreFromResponse(Request("https://example.com/"), "b=1; Max-Age=60"));
    // This save meets a file that already exists, so it also checks that replacing one works and
    // leaves no companion.
    ASSERT_TRUE(jar.Save(Path()));
    EXPECT_FALSE(core::FileSystem::IsFile(core::FileSystem::NewFilePath(Path())));
    TestJar reader;
    ASSERT_TRUE(reader.Load(Path()));
    EXPECT_EQ(reader.CookieCount(), 2u);
}

TEST_F(CookieFile, FailedSaveKeepsTheJarMarkedChanged)
{
    // A plain file stands where the save path needs a folder, so the save cannot succeed.
    WriteFileBytes(At("blocker"), "a file where a folder should be");
    TestJar jar;
    ASSERT_TRUE(jar.StoreFromResponse(Request("https://example.com/"), "a=1; Max-Age=60"));
    EXPECT_FALSE(jar.Save(At("blocker/Cookies.json")));
    EXPECT_TRUE(jar.NeedsSaving());
    // The counter must stay where it was. Had the failed save recorded the change, NeedsSaving
    // would be false and the cookie would be lost at exit without another try.
    EXPECT_EQ(jar.SavedCounter(), 0u);
}

// Damaged copies of a real file: the reader never crashes, loads only
// cookies as they were written, and says and copies any damage.
TEST_F(CookieFile, FuzzedFilesNeverBreakTheReader)
{
    TestJar source;
    const CookieRequest request = Request("https://www.example.com/p/q");
    // The cookies differ on purpose. Odd numbers are Secure with SameSite=None, multiples of three
    // are host-only, and each has its own Max-Age, so fields mixed between two lines would match
    // no written cookie. The quote and backslash in the value bring escapes into the file.
    for (int i = 0; i < 12; ++i)
    {
        const std::string header = "k" + std::to_string(i) + "=v\"\\" + std::to_string(i) +
                                   (i % 2 ? "; Secure; SameSite=None" : "; SameSite=Lax") + "; Max-Age=" +
                                   std::to_string(100 + i) + (i % 3 ? "; Domain=example.com" : "");
        ASSERT_TRUE(source.StoreFromResponse(request, core::test::View(header)));
    }
    ASSERT_TRUE(source.Save(Path()));
    const std::string original = ReadFileBytes(Path());

    // The generator starts from a fixed value, so the same file gets the same damage on each run
    // and a failing round can be repeated. The value must not be zero, since shifting and xoring
    // zero gives zero for ever.
    uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    // Characters with a meaning in JSON, along with two bytes that are not valid UTF-8 by
    // themselves, hit the parser's decisions far more often than random bytes would. The - 1 where
    // it is used leaves out the string's ending NUL.
    static const char Interesting[] = "{}[]\",:\\0123456789-.etfnul \n\x80\xFF";
    for (int round = 0; round < 300; ++round)
    {
        std::string text = original;
        const uint64_t edits = 1 + next() % 6;
        // An earlier edit may have cut the text to nothing, and the next line would then take a
        // remainder by zero.
        for (uint64_t e = 0; e < edits && !text.empty(); ++e)
        {
            const size_t at = next() % text.size();
            switch (next() % 4)
            {
            case 0:
                text[at] = Interesting[next() % (sizeof Interesting - 1)];
                break;
            case 1:
                // The count may reach past the end, in which case erase takes only what is there.
                text.erase(at, 1 + next() % 8);
                break;
            case 2:
                text.insert(at, 1, Interesting[next() % (sizeof Interesting - 1)]);
                break;
            default:
                text.resize(at);
                break;
            }
        }
        WriteFileBytes(Path(), text);
        TestJar jar;
        ASSERT_TRUE(jar.Load(Path())) << round;
        for (const Cookie& cookie : jar.AllCookies())
        {
            EXPECT_FALSE(cookie.domain.IsEmpty());
            EXPECT_FALSE(cookie.path.IsEmpty());
            EXPECT_FALSE(cookie.name.IsEmpty() && cookie.value.IsEmpty());
            // An ASSERT, because the next line reads the value. A cookie without an expiry is a
            // session cookie, which the writer leaves out, so one that appears here was made up
            // from damage.
            ASSERT_TRUE(cookie.expiry.HasValue());
            EXPECT_GT(*cookie.expiry, Start);
        }
        EXPECT_LE(jar.CookieCount(), 12u);
        // Every cookie taken is one that was written, and any change is said and copied.
        const core::Array<Cookie> written = source.AllCookies();
        for (const Cookie& cookie : jar.AllCookies())
        {
            bool found = false;
            // Inside this loop original names a cookie and hides the file text of the same name,
            // which the check after the loop uses again.
            for (const Cookie& original : written)
                found = found || (original.name.Equals(cookie.name) && original.value.Equals(cookie.value) &&
                                  original.domain.Equals(cookie.domain) && original.path.Equals(cookie.path) &&
                                  original.secure == cookie.secure && original.sameSite == cookie.sameSite &&
                                  original.hostOnly == cookie.hostOnly && original.expiry == cookie.expiry);
            EXPECT_TRUE(found) << round << " " << Std(cookie.name);
        }
        const core::PathName aside = At("Cookies.json.damaged");
        EXPECT_EQ(ReadFileBytes(Path()), text);
        // An edit can write the byte that was already there, so a round may leave the text
        // unchanged. Damage is demanded only when it really differs.
        if (text != original)
        {
            EXPECT_NE(0u, jar.DamagedOnLoad()) << round;
            ASSERT_TRUE(core::FileSystem::IsFile(aside));
            EXPECT_EQ(ReadFileBytes(aside), text);
            core::FileSystem::Delete(aside);
        }
    }
}

// One byte changed, put in, or taken out anywhere in a cookie's line: the cookie is either read as
// written or dropped and said, never taken with a weaker flag, another domain or a wider path.
TEST_F(CookieFile, NoSingleByteDamageWidensACookie)
{
    // Each of the three cookies has something different to lose: the first its flags and narrow
    // path, the second its partition, the third its host-only scope.
    TestJar source;
    ASSERT_TRUE(source.StoreFromResponse(Request("https://a.example.com/p/q"),
                                         "__Secure-id=v1; Max-Age=600; Secure; HttpOnly; SameSite=Strict; Path=/p"));
    ASSERT_TRUE(source.StoreFromResponse(Request("https://a.example.com/"),
                                         "wide=v2; Max-Age=600; Secure; SameSite=None; Partitioned; Domain=example.com"));
    ASSERT_TRUE(source.StoreFromResponse(Request("https://a.example.com/"), "plain=v3; Max-Age=600"));
    ASSERT_TRUE(source.Save(Path()));
    const std::string original = ReadFileBytes(Path());
    const core::Array<Cookie> written = source.AllCookies();
    ASSERT_EQ(written.Count(), 3u);
    // Compares every field the file keeps, times included, so a single altered digit in a date is
    // enough to count as another cookie.
    const auto same = [](const Cookie& a, const Cookie& b) {
        return a.name.Equals(b.name) && a.value.Equals(b.value) && a.domain.Equals(b.domain) && a.path.Equals(b.path) &&
               a.hostOnly == b.hostOnly && a.secure == b.secure && a.httpOnly == b.httpOnly &&
               a.sameSite == b.sameSite && a.partitioned == b.partitioned && a.partitionKey.Equals(b.partitionKey) &&
               a.expiry == b.expiry && a.creation == b.creation && a.lastAccess == b.lastAccess;
    };
    // The range runs from the first cookie line to the end of the last one. The commas and line
    // breaks between the cookies are in it, the header and the closing brackets are not.
    const size_t begin = original.find('\n') + 1;
    const size_t end = original.rfind("\n]}");
    const char replacements[] = {'\0', '\n', 'x', '0', ' ', '"', '\xFF'};
    uint64_t tried = 0;
    for (size_t at = begin; at < end; ++at)
    {
        std::vector<std::string> damaged;
        // A replacement equal to the present byte is skipped, as it would test an undamaged file.
        for (const char c : replacements)
            if (original[at] != c)
            {
                damaged.push_back(original);
                damaged.back()[at] = c;
            }
        damaged.push_back(original);
        damaged.back().erase(at, 1);
        damaged.push_back(original);
        // Flipping this bit changes the case of an ASCII letter, so a key or word stays readable
        // but is no longer spelt the same: "true" becomes "True".
        damaged.back()[at] = static_cast<char>(original[at] ^ 0x20);
        for (const std::string& text : damaged)
        {
            WriteFileBytes(Path(), text);
            TestJar jar;
            ASSERT_TRUE(jar.Load(Path()));
            const core::Array<Cookie> loaded = jar.AllCookies();
            for (const Cookie& cookie : loaded)
            {
                bool found = false;
                for (const Cookie& w : written)
                    found = found || same(w, cookie);
                // The position goes into the message because thousands of files pass through here,
                // and the ASSERT stops at the first wrong cookie.
                ASSERT_TRUE(found) << "byte " << at << ": " << Std(cookie.name);
            }
            // A lost cookie is said.
            if (loaded.Count() < written.Count())
            {
                ASSERT_NE(0u, jar.DamagedOnLoad()) << "byte " << at;
            }
            // There is not a copy every time, since some changes may leave all the cookies
            // readable. One that exists is removed so that numbered copies do not pile up over the
            // run.
            if (core::FileSystem::IsFile(At("Cookies.json.damaged")))
                core::FileSystem::Delete(At("Cookies.json.damaged"));
            ++tried;
        }
    }
    // Guards the test itself. If the markers were not found as expected, the range could be empty
    // and every check above would pass without being run. Each position gives at least eight
    // files, so about 125 bytes are enough to pass this.
    EXPECT_GT(tried, 1000u);
}

// A stored cookie has to outlive a process that ends without saving. The three blocks stand for
// three starts of the program, and each jar is destroyed before the next one opens the same file
// and log.
TEST_F(CookieFile, AcknowledgedCookiesSurviveALostProcess)
{
    const CookieRequest request = Request("https://example.com/");
    {
        // An old profile: a file and no log.
        TestJar jar;
        ASSERT_TRUE(jar.StoreFromResponse(request, "kept=1; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "expired=1; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "shadowed=1; Max-Age=86400"));
        ASSERT_TRUE(jar.Save(Path()));
    }
    core::Array<Cookie> expected;
    {
        TestJar jar;
        ASSERT_TRUE(jar.Load(Path()));
        // From here on each change goes to the log as well. The jar has loaded the file first, so
        // the log need only hold what came after it.
        ASSERT_TRUE(jar.OpenJournal(Path()));
        ASSERT_TRUE(jar.StoreFromResponse(request, "kept=2; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "new=\xC3\xA9\xFF; Max-Age=86400; Secure; HttpOnly; SameSite=Strict"));
        // Max-Age=0 deletes the cookie, and the deletion has to be logged too, or the copy in the
        // file would come back at the next start.
        ASSERT_TRUE(jar.StoreFromResponse(request, "expired=; Max-Age=0"));
        // A session cookie is never persisted, and the persistent one it replaces is gone.
        ASSERT_TRUE(jar.StoreFromResponse(request, "shadowed=2"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "session=1"));
        for (const Cookie& cookie : jar.AllCookies())
            if (cookie.IsPersistent())
                expected.PushBack(cookie);
        // Gone without a save, as a killed process.
    }
    {
        TestJar reread;
        ASSERT_TRUE(reread.Load(Path()));
        ASSERT_TRUE(reread.OpenJournal(Path()));
        // Only kept=2 and the new cookie remain. Checking the expected set first keeps two empty
        // sets from passing as equal.
        ASSERT_EQ(expected.Count(), 2u);
        ExpectSameCookies(reread.AllCookies(), expected);
        // The cookies taken from the log are not in the file yet, so the jar counts as changed
        // although nobody has stored anything since.
        EXPECT_TRUE(reread.NeedsSaving());
        // The full save takes the log's place.
        ASSERT_TRUE(reread.Save(Path()));
    }
    // An emptied log shows that the save has taken over its records. Left in place, they would be
    // applied again on top of a newer file.
    EXPECT_EQ(ReadFileBytes(browser::StoreJournal::PathFor(Path())), "");
    // With the log empty, this jar can have its cookies only from the saved file.
    TestJar third;
    ASSERT_TRUE(third.Load(Path()));
    ASSERT_TRUE(third.OpenJournal(Path()));
    ExpectSameCookies(third.AllCookies(), expected);
}

TEST_F(CookieFile, DamagedLogRecordCostsOnlyItsCookie)
{
    const CookieRequest request = Request("https://example.com/");
    {
        TestJar jar;
        ASSERT_TRUE(jar.OpenJournal(Path()));
        ASSERT_TRUE(jar.StoreFromResponse(request, "a=1; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "b=1; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "c=1; Max-Age=86400"));
    }
    std::string log = ReadFileBytes(browser::StoreJournal::PathFor(Path()));
    // A byte of the second record's payload.
    const size_t second = log.find("\"b\"");
    // Without a match the index below would lie far outside the text.
    ASSERT_NE(second, std::string::npos);
    // The payload keeps its length, so the record after it is still found where it should be. The
    // altered record would give a cookie named x if it were believed, and the expected names show
    // that it is dropped.
    log[second + 1] = 'x';
    WriteFileBytes(browser::StoreJournal::PathFor(Path()), log);
    TestJar reread;
    // No save was made, so there is no main file. The load succeeds with nothing, and the cookies
    // below come from the log alone.
    ASSERT_TRUE(reread.Load(Path()));
    ASSERT_TRUE(reread.OpenJournal(Path()));
    std::vector<std::string> names;
    for (const Cookie& cookie : reread.AllCookies())
        names.push_back(Std(cookie.name));
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), names);
}

TEST_F(CookieFile, ReplacementIsOneLogRecordSoACutLeavesTheOldCookie)
{
    const CookieRequest request = Request("https://example.com/");
    {
        TestJar jar;
        ASSERT_TRUE(jar.OpenJournal(Path()));
        ASSERT_TRUE(jar.StoreFromResponse(request, "a=1; Max-Age=86400"));
        ASSERT_TRUE(jar.StoreFromResponse(request, "a=2; Max-Age=86400"));
    }
    // The process dies while it writes the replacement: the log loses its last record.
    const std::string log = ReadFileBytes(browser::StoreJournal::PathFor(Path()));
    uint64_t good = 0;
    const core::Array<core::Array<uint8_t>> records =
        browser::StoreJournal::ParseRecords(reinterpret_cast<const uint8_t*>(log.data()), log.size(), good);
    // Two stores give two records, so the replacement is not logged as a removal followed by an
    // addition. With that pair, a cut between them would lose both the old and the new value.
    ASSERT_EQ(records.Count(), 2u);
    // A record takes 8 bytes in front of its payload, so this keeps the first record to its last
    // byte and drops the whole second one.
    WriteFileBytes(browser::StoreJournal::PathFor(Path()), log.substr(0, 8 + records[0].Count()));
    TestJar reread;
    ASSERT_TRUE(reread.OpenJournal(Path()));
    const core::Array<Cookie> cookies = reread.AllCookies();
    ASSERT_EQ(cookies.Count(), 1u);
    // The old value is still there, as the replacement never reached the log in full.
    EXPECT_EQ(Std(cookies[0].value), "1");
}
}
