// The tree-building and mutation-observer loops: 10^5 createElement and appendChild into one parent,
// then 10^5 attribute writes on an observed element, each one mutation record, taken in one delivery.
(function () {
    var count = benchQuick ? 10000 : 100000;
    var parent = document.createElement('div');
    document.body.appendChild(parent);
    var start = benchNow();
    for (var i = 0; i < count; ++i)
        parent.appendChild(document.createElement('span'));
    benchReport('createElement-appendChild', benchNow() - start);
    if (parent.childNodes.length !== count)
        benchReport('wrong-child-count', parent.childNodes.length);

    var target = document.createElement('div');
    document.body.appendChild(target);
    var delivered = 0;
    var observer = new MutationObserver(function (records) {
        delivered += records.length;
        benchReport('mutation-records', benchNow() - start);
        if (delivered !== count)
            benchReport('wrong-record-count', delivered);
        observer.disconnect();
        benchDone();
    });
    observer.observe(target, { attributes: true, attributeOldValue: true });
    start = benchNow();
    for (var j = 0; j < count; ++j)
        target.setAttribute('data-n', String(j));
})();
