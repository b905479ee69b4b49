// 10^3 writes of a box's style attribute, each followed by getBoundingClientRect: every read has
// to bring style and layout up to date after the write before it.
(function () {
    var count = benchQuick ? 100 : 1000;
    var list = document.createElement('div');
    for (var i = 0; i < 200; ++i) {
        var row = document.createElement('p');
        row.textContent = 'row ' + i;
        list.appendChild(row);
    }
    document.body.appendChild(list);
    var box = document.createElement('div');
    document.body.appendChild(box);
    var total = 0;
    var start = benchNow();
    for (var i = 0; i < count; ++i) {
        box.setAttribute('style', 'width:' + (10 + i % 300) + 'px;height:10px;margin-left:' + (i % 7) + 'px');
        total += box.getBoundingClientRect().width;
    }
    benchReport('getBoundingClientRect', benchNow() - start);
    var expected = 0;
    for (var i = 0; i < count; ++i)
        expected += 10 + i % 300;
    if (total !== expected)
        benchReport('wrong-widths', total);
    benchDone();
})();
