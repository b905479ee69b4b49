// DataTransfer built and read by script: effects, formats and their normalisation, the uri-list
// reading of "url", the cached types and files, the item list with its errors, detached items,
// getAsString's later task, and DragEvent carrying one.

#include "browser/tests/scripting/support/BindingFixture.h"

#include <gtest/gtest.h>

namespace data_transfer_binding_tests
{
using scripting_tests::BindingFixture;

namespace
{
    using DataTransferBindingTest = BindingFixture;

    // The scripts of one test share their globals, so dt carries its data from step to step and
    // the order of the steps matters.
    TEST_F(DataTransferBindingTest, EffectsFormatsAndTypes)
    {
        Evaluate("var dt = new DataTransfer();");
        EXPECT_EQ(Run("[dt.dropEffect, dt.effectAllowed, dt.types.length, dt.files.length, dt.items === dt.items]"
                      ".join()"),
                  "none,none,0,0,true");
        // copyMove is a valid effectAllowed but no valid dropEffect; the bad assignment is ignored
        // without an error and leaves "none".
        EXPECT_EQ(Run("dt.dropEffect = 'copyMove'; dt.effectAllowed = 'copyMove'; dt.dropEffect + ',' + "
                      "dt.effectAllowed"),
                  "none,copyMove");
        EXPECT_EQ(Run("dt.setData('Text', 'hello'); [dt.getData('text/plain'), dt.types.join()].join('|')"),
                  "hello|text/plain");
        // Reading "url" skips the # line, trims the spaces and returns the first address, while
        // "text/uri-list" returns the stored text untouched. JSON.stringify makes its line breaks
        // visible.
        EXPECT_EQ(Run("dt.setData('URL', '#comment\\n  http://a.test/  \\nhttp://b.test/');"
                      "[dt.getData('url'), JSON.stringify(dt.getData('text/uri-list'))].join('|')"),
                  "http://a.test/|\"#comment\\n  http://a.test/  \\nhttp://b.test/\"");
        // A second setData of one format keeps one item, moved to the end; types is rebuilt only then.
        EXPECT_EQ(Run("var t1 = dt.types; var same = t1 === dt.types; dt.setData('text', 'again');"
                      "[same, t1 === dt.types, dt.types.join(), Object.isFrozen(dt.types), dt.items.length].join('|')"),
                  "true|false|text/uri-list,text/plain|true|2");
        EXPECT_EQ(Run("dt.clearData('url'); dt.types.join()"), "text/plain");
        // The argument count is checked before the types: document.body is a valid first argument,
        // yet the call fails.
        EXPECT_EQ(Thrown("dt.setDragImage(document.body, 1)"),
                  "TypeError: Failed to execute 'setDragImage' on 'DataTransfer': 3 arguments required, but only 2 "
                  "present.");
        EXPECT_EQ(Thrown("dt.setDragImage({}, 1, 2)"),
                  "TypeError: Failed to execute 'setDragImage' on 'DataTransfer': parameter 1 is not of type "
                  "'Element'.");
        EXPECT_EQ(Thrown("DataTransfer()"),
                  "TypeError: Failed to construct 'DataTransfer': Please use the 'new' operator, this DOM object "
                  "constructor cannot be called as a function.");
        EXPECT_EQ(Thrown("Object.getOwnPropertyDescriptor(DataTransfer.prototype, 'types').get.call({})"),
                  "TypeError: Illegal invocation");
    }

    TEST_F(DataTransferBindingTest, ItemListAndFiles)
    {
        Evaluate("var dt = new DataTransfer(); var file = new File(['x'], 'a.txt', {type: 'Text/X'});"
                 "var fileItem = dt.items.add(file); var textItem = dt.items.add('data', 'Foo/Bar');");
        // types does not follow item order: the file was added first, yet "Files" comes after the
        // string format. The format and the file's type come back in lower case.
        EXPECT_EQ(Run("[fileItem.kind, fileItem.type, fileItem.getAsFile() === file, textItem.kind, textItem.type, "
                      "dt.items.length, dt.items[1] === textItem, dt.types.join(), dt.files[0] === file].join()"),
                  "file,text/x,true,string,foo/bar,2,true,foo/bar,Files,true");
        // Formats are lowered before the duplicate check, so "FOO/bar" collides with the stored
        // "foo/bar".
        EXPECT_EQ(Thrown("dt.items.add('more', 'FOO/bar')"),
                  "NotSupportedError: Failed to execute 'add' on 'DataTransferItemList': An item already exists for "
                  "type 'foo/bar'.");
        // With one argument add expects a File, so a string is refused rather than taken as data
        // without a format.
        EXPECT_EQ(Thrown("dt.items.add('text')"),
                  "TypeError: Failed to execute 'add' on 'DataTransferItemList': parameter 1 is not of type 'File'.");
        // Two arguments convert even a File to text.
        EXPECT_EQ(Run("dt.items.add(file, 'x/y').kind"), "string");
        EXPECT_EQ(Run("Array.from(dt.items).map(function (i) { return i.kind; }).join()"), "file,string,string");
        // clearData keeps files; remove takes only in-range indices, truncated.
        EXPECT_EQ(Run("dt.clearData(); [dt.items.length, dt.types.join()].join('|')"), "1|Files");
        // One item is left, at index 0. NaN does not become 0 here and removes nothing, while 0.7
        // below truncates to 0 and removes the item.
        EXPECT_EQ(Run("dt.items.remove(-1); dt.items.remove(NaN); dt.items.remove(1); dt.items.length"), "1");
        // Removal detaches fileItem: its kind turns empty and getAsFile gives null, which join
        // prints as nothing between two commas. files becomes a new, empty list, so filesBefore is
        // no longer the current one.
        EXPECT_EQ(Run("var filesBefore = dt.files; dt.items.remove(0.7); [dt.items.length, fileItem.kind === '', "
                      "fileItem.getAsFile(), filesBefore === dt.files, dt.files.length].join()"),
                  "0,true,,false,0");
        // The list is empty by now, so there is no index 0 to refuse and delete succeeds.
        EXPECT_EQ(Run("delete dt.items[0]"), "true");
    }

    TEST_F(DataTransferBindingTest, GetAsStringRunsInALaterTask)
    {
        Evaluate("var dt = new DataTransfer(); var item = dt.items.add('payload', 'text/plain');");
        EXPECT_EQ(Thrown("item.getAsString(undefined)"),
                  "TypeError: Failed to execute 'getAsString' on 'DataTransferItem': The callback provided as "
                  "parameter 1 is not a function.");
        // null is accepted as no callback, while undefined above throws.
        EXPECT_EQ(Run("item.getAsString(null); 'ok'"), "ok");
        // The callback reads during at the time it runs. A synchronous call would give
        // "none:payload"; "after" shows that the script's last assignment came first.
        EXPECT_EQ(Settled("var during = 'none'; item.getAsString(function (s) { done = during + ':' + s; });"
                          "during = 'after';"),
                  "after:payload");
    }

    TEST_F(DataTransferBindingTest, DragEventCarriesIt)
    {
        // Without the init member dataTransfer is null, which join prints as empty text after the
        // comma.
        EXPECT_EQ(Run("var dt = new DataTransfer(); [new DragEvent('drop', {dataTransfer: dt}).dataTransfer === dt, "
                      "new DragEvent('drop').dataTransfer].join()"),
                  "true,");
        EXPECT_EQ(Thrown("new DragEvent('drop', {dataTransfer: {}})"),
                  "TypeError: Failed to construct 'DragEvent': Failed to read the 'dataTransfer' property from "
                  "'DragEventInit': The provided value is not of type 'DataTransfer'.");
    }
}
}
