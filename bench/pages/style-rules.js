// Peak memory of 10^5 style rules in one sheet (10^4 with --quick), made from one text and then,
// in a task of its own, each read back once through the CSS object model; then as many rules
// appended to an empty sheet one insertRule at a time.
(function () {
    var count = benchQuick ? 10000 : 100000;
    var parts = [];
    for (var i = 0; i < count; ++i)
        parts.push('.rule' + i + ' > span { width: ' + (i % 500) + 'px; color: rgb(' + (i % 256) + ', 0, 0); }');
    var start = benchNow();
    var element = document.createElement('style');
    element.textContent = parts.join('\n');
    document.head.appendChild(element);
    var rules = element.sheet.cssRules;
    var made = rules.length;
    benchReport('rules-made', benchNow() - start);
    setTimeout(function () {
        var widths = 0;
        var start = benchNow();
        for (var i = 0; i < rules.length; ++i)
            widths += rules[i].style.width.length;
        benchReport('rules-read', benchNow() - start);
        if (made !== count || widths <= 0)
            benchReport('wrong-rules', made);
        setTimeout(function () {
            var appended = document.createElement('style');
            document.head.appendChild(appended);
            var sheet = appended.sheet;
            var start = benchNow();
            for (var i = 0; i < count; ++i)
                sheet.insertRule('.more' + i + ' > span { width: ' + (i % 500) + 'px; }', i);
            benchReport('rules-appended', benchNow() - start);
            if (sheet.cssRules.length !== count)
                benchReport('wrong-rules', sheet.cssRules.length);
            benchDone();
        }, 0);
    }, 0);
})();
