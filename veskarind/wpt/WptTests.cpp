/*
 * Turns the files below a root folder into a sorted list of test URLs, and builds the text of the
 * pages and worker scripts that run script tests. ListTests cleans up the requested paths, then
 * walks folders or takes single files; each candidate is read whole, and its META lines or its
 * tags decide which URLs it yields. The page builders read no files: they take metadata that was
 * already parsed and return a string. Nothing is kept between calls, so results depend on the
 * arguments and on what is on disk. Paths handled here are relative to the root, with forward
 * slashes.
 */
#include "veskarind/wpt/WptTests.h"

#include "veskarind/wpt/WptFiles.h"
#include "veskarind/wpt/WptText.h"

#include <algorithm>

namespace veskarind::wpt
{
    namespace
    {
        // Keeps the scopes free of repeats in first-seen order: "default,worker" gives window,
        // dedicatedworker, sharedworker, serviceworker, with dedicatedworker once.
        void AddScope(std::vector<std::string>& scopes, std::string_view name)
        {
            if (std::find(scopes.begin(), scopes.end(), name) == scopes.end())
                scopes.emplace_back(name);
        }

        // The scopes one global= item stands for.
        std::vector<std::string_view> ExpandScope(std::string_view item)
        {
            // The results are views, either of string literals or of the caller's text, so an
            // unknown name comes back unchanged and stays valid only as long as the source it was
            // cut from. AddScope copies what is kept.
            if (item == "default")
                return {"window", "dedicatedworker"};
            if (item == "worker")
                return {"dedicatedworker", "sharedworker", "serviceworker"};
            return {item};
        }

        // Text with the characters that end an attribute value or start markup escaped.
        std::string EscapeAttribute(std::string_view text)
        {
            std::string out;
            // One pass over the input, so the ampersand of an entity just written is not escaped
            // again. Single quotes pass through unchanged, so the result belongs in element text
            // or in a double-quoted attribute.
            for (char c : text)
            {
                if (c == '&')
                    out += "&amp;";
                else if (c == '"')
                    out += "&quot;";
                else if (c == '<')
                    out += "&lt;";
                else if (c == '>')
                    out += "&gt;";
                else
                    out += c;
            }
            return out;
        }

        // The value of attribute name in one tag's text (lower-cased names, quoted or bare values).
        bool AttributeOf(std::string_view tag, std::string_view name, std::string& value)
        {
            // Names are searched in the lower-cased copy, but values are cut from the original
            // tag, so a value keeps its case. This needs both texts to have the same length, since
            // offsets found in one are used in the other.
            const std::string lower = LowerAsciiCopy(tag);
            size_t at = 0;
            while ((at = lower.find(name, at)) != std::string::npos)
            {
                // The name must follow a blank, so "data-src=" does not pass for "src". The search
                // position moves past the hit before this is tested; otherwise a rejected hit
                // would be found again forever.
                const bool startsWord = at > 0 && (lower[at - 1] == ' ' || lower[at - 1] == '\t' ||
                                                   lower[at - 1] == '\n' || lower[at - 1] == '\r');
                size_t next = at + name.size();
                at = next;
                if (!startsWord)
                    continue;
                while (next < tag.size() && (tag[next] == ' ' || tag[next] == '\t' || tag[next] == '\n'))
                    ++next;
                // The word without an equals sign is a bare attribute or part of some value, so
                // the search goes on to the next hit.
                if (next >= tag.size() || tag[next] != '=')
                    continue;
                ++next;
                while (next < tag.size() && (tag[next] == ' ' || tag[next] == '\t' || tag[next] == '\n'))
                    ++next;
                if (next >= tag.size())
                    return false;
                if (tag[next] == '"' || tag[next] == '\'')
                {
                    // The value ends at the same kind of quote that opened it, so the other kind
                    // may appear inside. A quote that is never closed counts as no value.
                    const size_t close = tag.find(tag[next], next + 1);
                    if (close == std::string_view::npos)
                        return false;
                    value.assign(tag.substr(next + 1, close - next - 1));
                    return true;
                }
                // A bare value runs to the next blank, a closing bracket or the end of the tag. In
                // "meta name=variant content=?1-10" the name found is "variant" and the content
                // "?1-10".
                size_t end = next;
                while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '\n' && tag[end] != '>')
                    ++end;
                value.assign(tag.substr(next, end - next));
                return true;
            }
            return false;
        }

        bool IsPageName(std::string_view name)
        {
            // Page extensions are compared without regard to case, so "A.HTML" is a page; the
            // ".any.js" and ".window.js" suffixes in AddTestsOfFile are compared as written.
            const std::string lower = LowerAsciiCopy(name);
            return EndsWithText(lower, ".html") || EndsWithText(lower, ".htm") || EndsWithText(lower, ".xhtml") ||
                   EndsWithText(lower, ".xht") || EndsWithText(lower, ".svg");
        }

        // Adds the tests of one file (relative path, forward slashes); false when it is none.
        bool AddTestsOfFile(std::string_view root, const std::string& relative, std::vector<TestEntry>& tests,
                            bool dedicatedWorkers)
        {
            // Checked here as well as in the folder walk, because a file named directly in
            // ListTests has not had its folders checked by any walk.
            if (!MayBeTest(relative))
                return false;
            const bool any = EndsWithText(relative, ".any.js");
            const bool window = EndsWithText(relative, ".window.js");
            if (dedicatedWorkers)
            {
                std::string source;
                if (!any || !ReadFileBytes(JoinPath(root, relative), source))
                    return false;
                const ScriptMetadata metadata = ParseScriptMetadata(source);
                if (!RunsInDedicatedWorker(metadata))
                    return false;
                // "x.any.js" is the page "x.any.worker.html".
                const std::string page = "/" + relative.substr(0, relative.size() - 2) + "worker.html";
                // With variants, the bare page is not listed: "dom/x.any.js" with the variants
                // "?1-10" and "?11-last" gives "/dom/x.any.worker.html?1-10" and
                // "/dom/x.any.worker.html?11-last", and no entry without a query.
                if (metadata.variants.empty())
                    tests.push_back({page, metadata.longTimeout});
                for (const std::string& variant : metadata.variants)
                    tests.push_back({page + variant, metadata.longTimeout});
                return true;
            }
            if (any || window)
            {
                std::string source;
                if (!ReadFileBytes(JoinPath(root, relative), source))
                    return false;
                const ScriptMetadata metadata = ParseScriptMetadata(source);
                if (!RunsInWindow(metadata, any ? ScriptTestKind::Any : ScriptTestKind::Window))
                    return false;
                // "x.any.js" is the page "x.any.html".
                const std::string page = "/" + relative.substr(0, relative.size() - 2) + "html";
                if (metadata.variants.empty())
                    tests.push_back({page, metadata.longTimeout});
                for (const std::string& variant : metadata.variants)
                    tests.push_back({page + variant, metadata.longTimeout});
                return true;
            }
            if (!IsPageName(relative))
                return false;
            std::string markup;
            if (!ReadFileBytes(JoinPath(root, relative), markup))
                return false;
            const PageMetadata metadata = ScanPageMetadata(markup);
            // Pages that do not load the harness yield no entry, even though their extension fits.
            if (!metadata.usesTestharness)
                return false;
            const std::string page = "/" + relative;
            if (metadata.variants.empty())
                tests.push_back({page, metadata.longTimeout});
            for (const std::string& variant : metadata.variants)
                tests.push_back({page + variant, metadata.longTimeout});
            return true;
        }

        // Walks a folder with an explicit stack: deep trees take no call depth.
        void AddTestsOfFolder(std::string_view root, const std::string& relative, std::vector<TestEntry>& tests,
                              std::vector<std::string>& problems, bool dedicatedWorkers)
        {
            std::vector<std::string> pending{relative};
            while (!pending.empty())
            {
                // The name is moved out before pop_back destroys the element, and it must be an
                // owned string, since pushing subfolders below may reallocate the stack.
                const std::string folder = std::move(pending.back());
                pending.pop_back();
                std::vector<std::string> names;
                if (!ListFolder(JoinPath(root, folder), names))
                {
                    // A folder that cannot be listed costs only its own subtree; the folders still
                    // pending are walked. The root's relative path is empty, so it is reported as
                    // ".".
                    problems.push_back("The folder " + (folder.empty() ? std::string(".") : folder) +
                                       " could not be listed");
                    continue;
                }
                for (const std::string& name : names)
                {
                    const std::string path = folder.empty() ? name : folder + "/" + name;
                    // A trailing slash in a listed name marks a subfolder; it is cut off before
                    // the path goes on the stack.
                    if (!name.empty() && name.back() == '/')
                    {
                        const std::string sub = path.substr(0, path.size() - 1);
                        // MayBeTest checks the names resources, support and tools only for parts
                        // that have a slash after them. The made-up file "x" puts the folder in
                        // that position: "dom/tools" alone would pass, "dom/tools/x" does not.
                        if (MayBeTest(sub + "/x"))
                            pending.push_back(sub);
                    }
                    else
                        AddTestsOfFile(root, path, tests, dedicatedWorkers);
                }
            }
        }
    }

    ScriptMetadata ParseScriptMetadata(std::string_view source)
    {
        ScriptMetadata metadata;
        // A UTF-8 byte order mark would keep the first line from matching the prefix, and reading
        // would stop before any META line was seen.
        if (source.size() >= 3 && source.substr(0, 3) == "\xEF\xBB\xBF")
            source.remove_prefix(3);
        while (!source.empty())
        {
            const size_t end = source.find('\n');
            const std::string_view line = TrimBlanks(source.substr(0, end));
            // The last line may have no line break. Adding 1 to npos wraps to 0, which would hand
            // back the whole source again and never end the loop, so that case empties the view
            // explicitly.
            source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
            constexpr std::string_view prefix = "// META:";
            // Any other line ends the reading, a blank one included, so a META line further down
            // has no effect.
            if (line.substr(0, prefix.size()) != prefix)
                break;
            const std::string_view item = TrimBlanks(line.substr(prefix.size()));
            // Only the first equals sign splits the item, so "variant=?a=b" has the key "variant"
            // and the value "?a=b".
            const size_t equals = item.find('=');
            if (equals == std::string_view::npos)
                continue;
            const std::string_view key = TrimBlanks(item.substr(0, equals));
            const std::string_view value = TrimBlanks(item.substr(equals + 1));
            // The last timeout line wins: a later value other than "long" sets the flag back to
            // false. A later title likewise replaces an earlier one, while script and variant
            // lines add up.
            if (key == "timeout")
                metadata.longTimeout = value == "long";
            else if (key == "title")
                metadata.title.assign(value);
            else if (key == "script")
                metadata.scripts.emplace_back(value);
            else if (key == "variant")
            {
                if (!value.empty() && (value.front() == '?' || value.front() == '#'))
                    metadata.variants.emplace_back(value);
            }
            else if (key == "global")
            {
                // Set even when the scopes end up empty, as with "global=!window". RunsInWindow
                // and RunsInDedicatedWorker need this to tell an empty result from a missing line,
                // which means the default scopes.
                metadata.hasGlobalLine = true;
                std::string_view rest = value;
                while (!rest.empty())
                {
                    const size_t comma = rest.find(',');
                    const std::string_view scope = TrimBlanks(rest.substr(0, comma));
                    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
                    if (scope.empty())
                        continue;
                    // Items apply from left to right, and a removal touches only scopes added
                    // before it: "default,!window" leaves dedicatedworker, while "!window,default"
                    // leaves both. Several global lines work on the same list.
                    if (scope.front() == '!')
                    {
                        for (std::string_view removed : ExpandScope(scope.substr(1)))
                            metadata.globals.erase(
                                std::remove(metadata.globals.begin(), metadata.globals.end(), removed),
                                metadata.globals.end());
                    }
                    else
                        for (std::string_view added : ExpandScope(scope))
                            AddScope(metadata.globals, added);
                }
            }
        }
        return metadata;
    }

    bool RunsInWindow(const ScriptMetadata& metadata, ScriptTestKind kind)
    {
        if (kind == ScriptTestKind::Window || !metadata.hasGlobalLine)
            return true;
        return std::find(metadata.globals.begin(), metadata.globals.end(), "window") != metadata.globals.end();
    }

    std::string WrapperPage(ScriptTestKind kind, std::string_view scriptPath, const ScriptMetadata& metadata)
    {
        std::string page = "<!doctype html>\n<meta charset=utf-8>\n";
        if (metadata.longTimeout)
            page += "<meta name=\"timeout\" content=\"long\">\n";
        if (!metadata.title.empty())
            page += "<title>" + EscapeAttribute(metadata.title) + "</title>\n";
        // GLOBAL is defined ahead of the other scripts, so that the harness, the helpers and the
        // test can all ask it where they run.
        if (kind == ScriptTestKind::Any)
            page += "<script>\nself.GLOBAL = {\n  isWindow: function() { return true; },\n"
                    "  isWorker: function() { return false; },\n  isShadowRealm: function() { return false; },\n};\n"
                    "</script>\n";
        // These tags have neither async nor defer, so the browser runs them in page order. The
        // harness must come before the report script and the helpers, and the test comes last
        // because it uses them all.
        page += "<script src=\"/resources/testharness.js\"></script>\n"
                "<script src=\"/resources/testharnessreport.js\"></script>\n";
        for (const std::string& script : metadata.scripts)
            page += "<script src=\"" + EscapeAttribute(script) + "\"></script>\n";
        page += "<div id=log></div>\n<script src=\"" + EscapeAttribute(scriptPath) + "\"></script>\n";
        return page;
    }

    bool RunsInDedicatedWorker(const ScriptMetadata& metadata)
    {
        if (!metadata.hasGlobalLine)
            return true;
        return std::find(metadata.globals.begin(), metadata.globals.end(), "dedicatedworker") != metadata.globals.end();
    }

    // Unlike WrapperPage, this page loads no script= files and defines no GLOBAL:
    // DedicatedWorkerScript does both inside the worker. Appending location.search hands a variant
    // such as "?1-10" on to the worker as its own query.
    std::string DedicatedWorkerPage(std::string_view workerScriptPath, const ScriptMetadata& metadata)
    {
        std::string page = "<!doctype html>\n<meta charset=utf-8>\n";
        if (metadata.longTimeout)
            page += "<meta name=\"timeout\" content=\"long\">\n";
        if (!metadata.title.empty())
            page += "<title>" + EscapeAttribute(metadata.title) + "</title>\n";
        page += "<script src=\"/resources/testharness.js\"></script>\n"
                "<script src=\"/resources/testharnessreport.js\"></script>\n<div id=log></div>\n"
                "<script>\nfetch_tests_from_worker(new Worker(\"" +
                EscapeAttribute(workerScriptPath) + "\" + location.search));\n</script>\n";
        return page;
    }

    std::string DedicatedWorkerScript(std::string_view scriptPath, const ScriptMetadata& metadata)
    {
        // The paths are the suite's own file names; quotes and backslashes are escaped all the same.
        auto quoted = [](std::string_view text) {
            std::string out = "\"";
            for (char c : text)
            {
                if (c == '"' || c == '\\')
                    out += '\\';
                out += c;
            }
            return out + "\"";
        };
        // importScripts loads and runs each file before it returns, so the order of these lines is
        // the order of execution: GLOBAL, harness, helpers, test.
        std::string script = "self.GLOBAL = {\n  isWindow: function() { return false; },\n"
                             "  isWorker: function() { return true; },\n  isShadowRealm: function() { return false; },\n};\n"
                             "importScripts(\"/resources/testharness.js\");\n";
        for (const std::string& file : metadata.scripts)
            script += "importScripts(" + quoted(file) + ");\n";
        // done() has to follow the test's import: it tells the harness in the worker that no more
        // tests will be added.
        script += "importScripts(" + quoted(scriptPath) + ");\ndone();\n";
        return script;
    }

    PageMetadata ScanPageMetadata(std::string_view markup)
    {
        PageMetadata metadata;
        const std::string lower = LowerAsciiCopy(markup);
        for (size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at + 1))
        {
            const size_t close = lower.find('>', at);
            std::string source;
            // Comparing the end of the value accepts relative and absolute forms alike, such as
            // "../resources/testharness.js", but not one with a query after the name.
            if (close != std::string::npos && AttributeOf(markup.substr(at, close - at), "src", source) &&
                EndsWithText(LowerAsciiCopy(source), "/resources/testharness.js"))
            {
                metadata.usesTestharness = true;
                break;
            }
        }
        for (size_t at = lower.find("<meta"); at != std::string::npos; at = lower.find("<meta", at + 1))
        {
            const size_t close = lower.find('>', at);
            if (close == std::string::npos)
                break;
            const std::string_view tag = markup.substr(at, close - at);
            std::string name, content;
            // Both attributes are required, so a charset tag is passed over.
            if (!AttributeOf(tag, "name", name) || !AttributeOf(tag, "content", content))
                continue;
            // The name is compared without regard to case, but the content as written: "Timeout"
            // with "long" counts, "timeout" with "LONG" does not.
            name = LowerAsciiCopy(name);
            if (name == "timeout" && content == "long")
                metadata.longTimeout = true;
            else if (name == "variant" && !content.empty() && (content.front() == '?' || content.front() == '#'))
                metadata.variants.push_back(content);
        }
        return metadata;
    }

    bool MayBeTest(std::string_view relativePath)
    {
        std::string_view rest = relativePath;
        while (!rest.empty())
        {
            const size_t slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            const bool last = slash == std::string_view::npos;
            rest = last ? std::string_view() : rest.substr(slash + 1);
            // Holds for folder and file names alike. Empty parts, as in "a//b", are passed over,
            // and testing for them first keeps front() off an empty view.
            if (!part.empty() && (part.front() == '.' || part.front() == '_'))
                return false;
            // Only folders are meant, hence the test for the last part: "dom/support/a.html" is
            // refused, while a last part named "support" is not.
            if (!last && (part == "resources" || part == "support" || part == "tools"))
                return false;
        }
        return true;
    }

    TestListing ListTests(std::string_view root, const std::vector<std::string>& paths, bool dedicatedWorkers)
    {
        TestListing listing;
        std::vector<std::string> wanted = paths;
        // An empty path stands for the root, so a call without paths walks the whole tree.
        if (wanted.empty())
            wanted.emplace_back();
        for (std::string path : wanted)
        {
            for (char& c : path)
                if (c == '\\')
                    c = '/';
            // Leading slashes are dropped, so a URL path from an earlier listing, such as
            // "/dom/x.html", can be given back as it is. Trailing ones go too, so "dom/" and "dom"
            // name the same folder.
            while (!path.empty() && path.front() == '/')
                path.erase(0, 1);
            while (!path.empty() && path.back() == '/')
                path.pop_back();
            // A script test may be named by its page ("x.any.html").
            std::string file = path;
            // Cutting the 11 characters of "worker.html" turns "x.any.worker.html" into
            // "x.any.js". Either page name only leads to the script; dedicatedWorkers decides
            // which form is listed, so without it this name yields "/x.any.html".
            if (EndsWithText(file, ".any.worker.html"))
                file = file.substr(0, file.size() - 11) + "js";
            else if (EndsWithText(file, ".any.html") || EndsWithText(file, ".window.html"))
                file = file.substr(0, file.size() - 4) + "js";
            // Tested before the file system is asked anything. Two dots in any position refuse the
            // path, and the remaining paths are still handled.
            if (path.find("..") != std::string::npos)
                listing.problems.push_back("The path " + path + " leaves the root");
            else if (path.empty() || IsFolder(JoinPath(root, path)))
                AddTestsOfFolder(root, path, listing.tests, listing.problems, dedicatedWorkers);
            else if (IsFile(JoinPath(root, file)))
            {
                // A file named by the caller is reported when it yields no test; during a folder
                // walk such files are passed over silently.
                if (!AddTestsOfFile(root, file, listing.tests, dedicatedWorkers))
                    listing.problems.push_back("The file " + path + " is not a test the runner can run");
            }
            else
                listing.problems.push_back("No file or folder " + path + " below the root");
        }
        // Sorting must come first, because unique drops only neighbouring repeats. Repeats arise
        // when requests overlap, as with "dom" and "dom/x.html". The sort also hides the walk's
        // order, which depends on the stack.
        std::sort(listing.tests.begin(), listing.tests.end(),
                  [](const TestEntry& a, const TestEntry& b) { return a.path < b.path; });
        listing.tests.erase(std::unique(listing.tests.begin(), listing.tests.end(),
                                        [](const TestEntry& a, const TestEntry& b) { return a.path == b.path; }),
                            listing.tests.end());
        return listing;
    }
}
