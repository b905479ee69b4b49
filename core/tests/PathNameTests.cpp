#include "core/PathName.h"

#include "core/Exception.h"

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace path_name_tests
{
using core::PathName;
using core::String;
using core::StringView;

namespace
{
    using core::test::Std;

    std::string Components(const PathName& path)
    {
        std::string text;
        for (const String& component : path.Components())
        {
            text += '[';
            text.append(component.Data(), component.Length());
            text += ']';
        }
        return text;
    }

    const char* KindName(PathName::Kind kind)
    {
        switch (kind)
        {
        case PathName::Absolute:
            return "Absolute";
        case PathName::Relative:
            return "Relative";
        case PathName::Drive:
            return "Drive";
        case PathName::Unc:
            return "Unc";
        }
        return "?";
    }

    // Runs the action and returns the exception's kind and message, or "none".
    template <typename Action>
    std::string Raised(Action&& action)
    {
        try
        {
            action();
        }
        catch (const core::Exception& e)
        {
            return std::string(e.Kind()) + (e.HasMessage() ? ": " + Std(e.Message()) : std::string());
        }
        return "none";
    }

    const std::string PastRoot = "InvalidPath: Attempted to traverse past root of an absolute path with ..";
}

TEST(PathName, ParsesKindComponentsAndBothTextForms)
{
    struct Case
    {
        const char* text;
        PathName::Kind kind;
        const char* components;
        const char* slashes;
        const char* backslashes;
    };
    const Case cases[] = {
        {"a\\b/../c", PathName::Relative, "[a][c]", "a/c", "a\\c"},
        {"/x//y/./z/", PathName::Absolute, "[x][y][z]", "/x/y/z", "\\x\\y\\z"},
        {"\\\\srv\\share\\f", PathName::Unc, "[srv][share][f]", "\\\\srv/share/f", "\\\\srv\\share\\f"},
        {"//srv/share", PathName::Absolute, "[srv][share]", "/srv/share", "\\srv\\share"},
        {"C:\\Users\\x", PathName::Drive, "[C:][Users][x]", "C:/Users/x", "C:\\Users\\x"},
        {"C:\\", PathName::Drive, "[C:]", "C:", "C:"},
        {"z:", PathName::Drive, "[z:]", "z:", "z:"},
        {"C:name\\file", PathName::Drive, "[C:name][file]", "C:name/file", "C:name\\file"},
        {"1:\\x", PathName::Relative, "[1:][x]", "1:/x", "1:\\x"},
        {"C", PathName::Relative, "[C]", "C", "C"},
        {"../a/../../b", PathName::Relative, "[..][..][b]", "../../b", "..\\..\\b"},
        {"./.", PathName::Relative, "", "", ""},
        {"a/..", PathName::Relative, "", "", ""},
        {"", PathName::Relative, "", "", ""},
        {"/", PathName::Absolute, "", "/", "\\"},
        {"\\", PathName::Absolute, "", "/", "\\"},
        {"\\\\", PathName::Unc, "", "\\\\", "\\\\"},
        {"/a/b/../../c", PathName::Absolute, "[c]", "/c", "\\c"},
        {"C:/a/..", PathName::Drive, "[C:]", "C:", "C:"},
        // Any first component of two bytes ending in ':' is a root that ".." keeps.
        {"/C:/x/..", PathName::Absolute, "[C:]", "/C:", "\\C:"},
        {"/Cx/..", PathName::Absolute, "", "/", "\\"},
        {"...", PathName::Relative, "[...]", "...", "..."},
        {"a/.hidden/b.", PathName::Relative, "[a][.hidden][b.]", "a/.hidden/b.", "a\\.hidden\\b."},
        {"h\xC3\xA9llo/w\xC3\xB6rld", PathName::Relative, "[h\xC3\xA9llo][w\xC3\xB6rld]", "h\xC3\xA9llo/w\xC3\xB6rld",
         "h\xC3\xA9llo\\w\xC3\xB6rld"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PathName path(c.text);
        EXPECT_STREQ(KindName(path.GetKind()), KindName(c.kind));
        EXPECT_EQ(Components(path), c.components);
        EXPECT_EQ(Std(path.ToString()), c.slashes);
        EXPECT_EQ(Std(path.ToNativeString()), c.backslashes);
    }
}

TEST(PathName, ConstructorsAgree)
{
    const char* const text = "C:/dir\\sub/../f.txt";
    const PathName fromCString(text);
    const PathName fromString{String(text)};
    const PathName fromView{StringView(text)};
    EXPECT_EQ(Components(fromCString), "[C:][dir][f.txt]");
    EXPECT_TRUE(fromCString == fromString);
    EXPECT_TRUE(fromCString == fromView);

    const PathName fromNull(static_cast<const char*>(nullptr));
    EXPECT_EQ(fromNull.GetKind(), PathName::Relative);
    EXPECT_FALSE(fromNull.HasComponents());
    EXPECT_TRUE(fromNull.ToString().IsEmpty());
    EXPECT_TRUE(fromNull == PathName());
}

TEST(PathName, MalformedUtf8GoesIntoComponentsByteForByte)
{
    // A cut-short sequence right before a separator must not swallow it.
    const PathName path("a\xC3/\xFF\xFE\\\xE2\x82/.\x80");
    EXPECT_EQ(Components(path), "[a\xC3][\xFF\xFE][\xE2\x82][.\x80]");
    EXPECT_EQ(Std(path.ToString()), "a\xC3/\xFF\xFE/\xE2\x82/.\x80");
}

TEST(PathName, ClimbingAboveTheRootRaisesInvalidPath)
{
    for (const char* text : {"C:/a/../..", "/..", "\\..", "C:\\..", "\\\\srv\\..\\..", "/a/./../b/../..", "z:/..", "/C:/.."})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(Raised([&] { PathName path(text); }), PastRoot);
    }
    // A Relative path keeps its leading "..", however many.
    EXPECT_EQ(Components(PathName("../../..")), "[..][..][..]");
}

TEST(PathName, JoinAppendsAndNormalisesACopy)
{
    struct Case
    {
        const char* base;
        const char* relative;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b", "../c", "/a/c"},
        {"/a/b", "c/./d", "/a/b/c/d"},
        {"C:\\dir", "..\\x", "C:/x"},
        {"C:\\dir", "..", "C:"},
        {"\\\\srv\\share", "f", "\\\\srv/share/f"},
        {"a", "../../b", "../b"},
        {"../a", "..", ".."},
        {"", "x", "x"},
        {"/", "", "/"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        const PathName base(c.base);
        const PathName joined = base.Join(PathName(c.relative));
        EXPECT_EQ(Std(joined.ToString()), c.expected);
        EXPECT_EQ(joined.GetKind(), base.GetKind());
    }

    const PathName base("/a/b");
    EXPECT_EQ(Raised([&] { base.Join(PathName("../../../c")); }), PastRoot);
    EXPECT_EQ(Raised([&] { base.Join(PathName("/c")); }), "Exception");
    EXPECT_EQ(Raised([&] { base.Join(PathName("C:\\c")); }), "Exception");
    EXPECT_EQ(Raised([&] { base.Join(PathName("\\\\srv\\c")); }), "Exception");
    EXPECT_EQ(Std(base.ToString()), "/a/b");
}

TEST(PathName, AppendDoesNotNormaliseUntilAsked)
{
    PathName path("/root");
    path.Append(String("a/b"));
    path.Append(StringView(".."));
    String& last = path.Append(String("."));
    EXPECT_EQ(Std(last), ".");
    EXPECT_EQ(Components(path), "[root][a/b][..][.]");

    path.Normalise();
    EXPECT_EQ(Components(path), "[root]");

    // A failing Normalise leaves the path as it was.
    PathName climbing("C:\\x");
    climbing.Append(String(".."));
    climbing.Append(String(".."));
    climbing.Append(String("y"));
    EXPECT_EQ(Raised([&] { climbing.Normalise(); }), PastRoot);
    EXPECT_EQ(Components(climbing), "[C:][x][..][..][y]");
}

TEST(PathName, ParentAndRemoveFirst)
{
    struct Case
    {
        PathName path;
        const char* parent;
        PathName::Kind parentKind;
    };
    PathName emptyDrive("C:");
    emptyDrive.RemoveFirst();
    emptyDrive.SetKind(PathName::Drive);
    const Case cases[] = {
        {PathName("/a"), "/", PathName::Absolute},
        {PathName("/a/b"), "/a", PathName::Absolute},
        {PathName("a"), "", PathName::Relative},
        {PathName(""), "", PathName::Relative},
        {PathName("C:\\x"), "C:", PathName::Drive},
        {PathName("/"), "/", PathName::Absolute},
        {PathName("\\\\"), "/", PathName::Absolute},
        {emptyDrive, "/", PathName::Absolute},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Std(c.path.ToString()));
        const PathName parent = c.path.Parent();
        EXPECT_EQ(Std(parent.ToString()), c.parent);
        EXPECT_EQ(parent.GetKind(), c.parentKind);
    }

    PathName mounted("/mount/dir/file");
    mounted.RemoveFirst();
    EXPECT_EQ(mounted.GetKind(), PathName::Relative);
    EXPECT_EQ(Std(mounted.ToString()), "dir/file");
}

TEST(PathName, FileNameStemAndExtension)
{
    struct Case
    {
        const char* text;
        const char* fileName;
        const char* stem;
        const char* extension;
    };
    const Case cases[] = {
        {"dir/archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
        {"dir/.profile", ".profile", "", "profile"},
        {"dir/name", "name", "name", ""},
        {"dir/name.", "name.", "name", ""},
        {"d.x/n\xC3\xA9.\xC3\xA9t\xC3\xA9", "n\xC3\xA9.\xC3\xA9t\xC3\xA9", "n\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"", "", "", ""},
        {"/", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const PathName path(c.text);
        EXPECT_EQ(Std(path.FileName()), c.fileName);
        EXPECT_EQ(Std(path.Stem()), c.stem);
        EXPECT_EQ(Std(path.Extension()), c.extension);
    }
    // Without a dot the extension is the empty view itself, not a view into the text.
    EXPECT_EQ(PathName("dir/name").Extension().Begin(), nullptr);
}

TEST(PathName, CopiesAreDeepAndMovesEmptyTheSource)
{
    PathName original("C:\\a\\long component name\\b");
    PathName copy(original);
    copy.Append(String("c"));
    EXPECT_EQ(Std(original.ToString()), "C:/a/long component name/b");
    EXPECT_EQ(Std(copy.ToString()), "C:/a/long component name/b/c");

    PathName assigned("/x");
    assigned = original;
    EXPECT_TRUE(assigned == original);
    assigned = assigned;
    EXPECT_TRUE(assigned == original);

    PathName moved(static_cast<PathName&&>(copy));
    EXPECT_EQ(Std(moved.ToString()), "C:/a/long component name/b/c");
    EXPECT_FALSE(copy.HasComponents());
    EXPECT_EQ(copy.GetKind(), PathName::Relative);

    PathName target("/y");
    target = static_cast<PathName&&>(moved);
    EXPECT_EQ(target.GetKind(), PathName::Drive);
    EXPECT_FALSE(moved.HasComponents());
    EXPECT_EQ(moved.GetKind(), PathName::Relative);

    core::Array<PathName> paths;
    for (const char* text : {"/a", "b/c", "C:\\d", "\\\\e\\f"})
        paths.PushBack(PathName(text));
    const core::Array<PathName> copies(paths);
    EXPECT_EQ(Std(copies[3].ToNativeString()), "\\\\e\\f");
    EXPECT_EQ(Std(copies[1].ToString()), "b/c");
}

TEST(PathName, EqualityIsExact)
{
    EXPECT_TRUE(PathName("a/b") == PathName("a\\b\\"));
    EXPECT_FALSE(PathName("a/b") == PathName("A/b"));
    EXPECT_FALSE(PathName("/a") == PathName("a"));
    EXPECT_FALSE(PathName("/a") == PathName("/a/b"));
}

TEST(PathName, StringOperationsOfPaths)
{
    const auto join = [](std::initializer_list<const char*> pieces) {
        core::Array<String> array;
        for (const char* piece : pieces)
            array.PushBack(String(piece));
        return Std(core::JoinStrings(array, StringView(", ")));
    };
    EXPECT_EQ(join({}), "");
    EXPECT_EQ(join({"one"}), "one");
    EXPECT_EQ(join({"a", "", "c"}), "a, , c");

    const core::Array<uint32_t> separators{'/', '\\'};
    const auto split = [&](const char* text) {
        std::string result;
        for (const String& piece : String(text).SplitAny(separators))
            result += "[" + Std(piece) + "]";
        return result;
    };
    EXPECT_EQ(split(""), "[]");
    EXPECT_EQ(split("a/"), "[a][]");
    EXPECT_EQ(split("a//b"), "[a][][b]");
    EXPECT_EQ(split("a\\b/c"), "[a][b][c]");

    const String hello("h\xC3\xA9llo");
    EXPECT_EQ(Std(hello.SliceCodePoints(1, 3)), "\xC3\xA9ll");
    EXPECT_EQ(Std(hello.SliceCodePoints(-2, -1)), "lo");
    EXPECT_EQ(Std(hello.SliceCodePoints(9, 1)), "");
    EXPECT_EQ(hello.CodePointAt(1), 0xE9u);
    EXPECT_EQ(hello.CodePointAt(5), 0u);
}
}
