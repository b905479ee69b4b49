// The DOM loops: lookups, insertion with indexed child reads, markup parsing, selector queries,
// form control access, tree walking and replacing every child with text, each timed on its own
// (--quick: a tenth of each count).
(function () {
    var scale = benchQuick ? 10 : 1;
    var sink = 0;

    // 10^5 getElementById over a tree of 10^4 elements.
    var host = document.createElement('div');
    document.body.appendChild(host);
    for (var i = 0; i < 10000; ++i) {
        var item = document.createElement('span');
        item.id = 'n' + i;
        item.className = i % 2 ? 'odd item' : 'even item';
        host.appendChild(item);
    }
    var start = benchNow();
    var lookups = 100000 / scale;
    for (var i = 0; i < lookups; ++i)
        if (document.getElementById('n' + ((i * 7919) % 10000)) !== null)
            ++sink;
    benchReport('getElementById', benchNow() - start);

    // 10^3 querySelectorAll over the same 10^4 elements.
    start = benchNow();
    var queries = 1000 / scale;
    for (var i = 0; i < queries; ++i)
        sink += document.querySelectorAll(i % 2 ? 'span.odd' : '#n' + i).length;
    benchReport('querySelectorAll', benchNow() - start);
    host.remove();

    // 10^4 appendChild, each followed by a read of childNodes[i].
    var list = document.createElement('div');
    document.body.appendChild(list);
    start = benchNow();
    var appends = 10000 / scale;
    for (var i = 0; i < appends; ++i) {
        list.appendChild(document.createElement('p'));
        if (list.childNodes[i] !== null)
            ++sink;
    }
    benchReport('appendChild-childNodes', benchNow() - start);
    list.remove();

    // 1 MB of markup through innerHTML.
    var parts = [];
    var size = 0;
    for (var i = 0; size < 1048576 / scale; ++i) {
        var piece = '<div class="row" data-i="' + i + '"><span>item ' + i + '</span> <b>bold</b> text &amp; more</div>';
        parts.push(piece);
        size += piece.length;
    }
    var markup = parts.join('');
    var target = document.createElement('div');
    document.body.appendChild(target);
    start = benchNow();
    target.innerHTML = markup;
    benchReport('innerHTML-1MB', benchNow() - start);
    sink += target.childNodes.length;
    target.remove();

    // 10^5 reads of form[i] over a form of 100 controls.
    var form = document.createElement('form');
    document.body.appendChild(form);
    for (var i = 0; i < 100; ++i) {
        var input = document.createElement('input');
        input.setAttribute('name', 'c' + i);
        form.appendChild(input);
    }
    start = benchNow();
    var reads = 100000 / scale;
    for (var i = 0; i < reads; ++i)
        if (form[i % 100] !== undefined)
            ++sink;
    benchReport('form-index', benchNow() - start);
    form.remove();

    // A TreeWalker over 10^5 nodes, a tree of ten children to a node.
    var tree = document.createElement('div');
    var count = 100000 / scale;
    var made = [tree];
    for (var i = 1; i < count; ++i) {
        var node = document.createElement('i');
        made[Math.floor((i - 1) / 10)].appendChild(node);
        made.push(node);
    }
    document.body.appendChild(tree);
    start = benchNow();
    var walker = document.createTreeWalker(tree, 0xFFFFFFFF, null);
    var visited = 0;
    while (walker.nextNode())
        ++visited;
    benchReport('TreeWalker', benchNow() - start);
    tree.remove();

    // textContent and innerText each replacing 3,000 children, five times (the children are made
    // untimed before each round). Larger, the Node libraries' appendChild alone takes minutes.
    var emptied = document.createElement('div');
    document.body.appendChild(emptied);
    var rounds = 5;
    var children = 3000 / scale;
    ['textContent', 'innerText'].forEach(function (member) {
        var spent = 0, replaced = true;
        for (var round = 0; round < rounds; ++round) {
            emptied.textContent = '';
            for (var i = 0; i < children; ++i)
                emptied.appendChild(document.createElement('span'));
            start = benchNow();
            emptied[member] = 'replaced';
            spent += benchNow() - start;
            replaced = replaced && emptied.childNodes.length === 1;
        }
        // A DOM without the member (innerText in some Node libraries) reports nothing.
        if (replaced)
            benchReport(member + '-replace', spent);
    });
    emptied.remove();

    if (sink === 0 || visited !== count - 1)
        benchReport('wrong-results', visited);
    benchDone();
})();
