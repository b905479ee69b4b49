// META: global=window,worker
// META: title=Both <scopes> & more
// META: script=/common/helper.js
// META: script=helper two.js?a=1&b="2"
// META: timeout=long
// META: variant=?1-10
// META: variant=?11-last

// META: script=/not/read/after/the/first/other/line.js
test(() => {}, "both");
