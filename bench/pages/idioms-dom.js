// Common DOM idioms at several sizes, each size in a script element of its own (the bench writes
// one calling benchDomIdiom('NAME', N) a run), so that an idiom which grows with the square of
// its size meets the script limit in its own script and the rest still report. Each run builds what
// it needs in a fresh container under the body, times the idiom alone, checks its result (a wrong
// one reports NAME-N-wrong) and removes the container. The figure is NAME-N in milliseconds.
var benchDomContainers = [];
var benchDomIdioms = (function () {
    function container() {
        var c = document.createElement('div');
        document.body.appendChild(c);
        benchDomContainers.push(c);
        return c;
    }
    function filled(n, tag) {
        var c = container();
        for (var i = 0; i < n; ++i)
            c.appendChild(document.createElement(tag || 'span'));
        return c;
    }
    // Appends n elements with ids, looking up an earlier one by find after each.
    function lookedUpAfterEachInsertion(n, find) {
        var c = container();
        return function () {
            var found = 0;
            for (var i = 0; i < n; ++i) {
                var made = document.createElement('span');
                made.id = 'idiom' + i;
                c.appendChild(made);
                if (find('idiom' + (i >> 1)) !== null)
                    ++found;
            }
            return found === n;
        };
    }
    // Appends n elements, reading an element through its id as a name of the window after each,
    // by read: the page changes between the reads, which is what makes a cache of names go stale.
    function namedAfterEachInsertion(n, read) {
        var c = container();
        var target = c.appendChild(document.createElement('p'));
        target.id = 'benchNamedTarget';
        return function () {
            var found = 0;
            for (var i = 0; i < n; ++i) {
                c.appendChild(document.createElement('span'));
                if (read() === target)
                    ++found;
            }
            return found === n;
        };
    }
    // Each idiom: a set-up taking the size and returning the timed step, which returns true when
    // the result is right.
    return {
        'remove-first': function (n) {
            var c = filled(n);
            return function () {
                while (c.firstChild)
                    c.removeChild(c.firstChild);
                return c.childNodes.length === 0;
            };
        },
        'insert-before-first': function (n) {
            var c = container();
            return function () {
                for (var i = 0; i < n; ++i)
                    c.insertBefore(document.createElement('span'), c.firstChild);
                return c.childNodes.length === n;
            };
        },
        'insert-after-first': function (n) {
            var c = filled(1);
            return function () {
                for (var i = 0; i < n; ++i)
                    c.insertBefore(document.createElement('span'), c.firstChild.nextSibling);
                return c.childNodes.length === n + 1;
            };
        },
        'insert-before-last': function (n) {
            var c = filled(1);
            return function () {
                for (var i = 0; i < n; ++i)
                    c.insertBefore(document.createElement('span'), c.lastChild);
                return c.childNodes.length === n + 1;
            };
        },
        'prepend': function (n) {
            var c = container();
            return function () {
                for (var i = 0; i < n; ++i)
                    c.prepend(document.createElement('span'));
                return c.childNodes.length === n;
            };
        },
        'replaceChild-front-to-back': function (n) {
            var c = filled(n);
            return function () {
                for (var old = c.firstChild; old !== null;) {
                    var next = old.nextSibling;
                    c.replaceChild(document.createElement('b'), old);
                    old = next;
                }
                return c.childNodes.length === n && c.lastChild.localName === 'b';
            };
        },
        'remove-every-other': function (n) {
            var c = filled(n);
            return function () {
                for (var kept = c.firstChild; kept !== null && kept.nextSibling !== null; kept = kept.nextSibling)
                    c.removeChild(kept.nextSibling);
                return c.childNodes.length === Math.ceil(n / 2);
            };
        },
        'splitText': function (n) {
            var c = container();
            for (var i = 0; i < n; ++i)
                c.appendChild(document.createTextNode('ab'));
            return function () {
                for (var t = c.firstChild; t !== null; t = t.nextSibling.nextSibling)
                    t.splitText(1);
                return c.childNodes.length === 2 * n && c.lastChild.data === 'b';
            };
        },
        'insertRow-0': function (n) {
            var c = container();
            var table = document.createElement('table');
            c.appendChild(table);
            return function () {
                for (var i = 0; i < n; ++i)
                    table.insertRow(0);
                return table.rows.length === n;
            };
        },
        'NodeIterator-removing': function (n) {
            var c = filled(n);
            return function () {
                var it = document.createNodeIterator(c, NodeFilter.SHOW_ELEMENT);
                var node = it.nextNode(), removed = 0;
                while ((node = it.nextNode()) !== null) {
                    node.remove();
                    ++removed;
                }
                return removed === n && c.firstChild === null;
            };
        },
        'childNodes-last': function (n) {
            var c = container();
            return function () {
                var right = true;
                for (var i = 0; i < n; ++i) {
                    var made = c.appendChild(document.createElement('span'));
                    right = right && c.childNodes[c.childNodes.length - 1] === made;
                }
                return right;
            };
        },
        'getElementById-after-insert': function (n) {
            return lookedUpAfterEachInsertion(n, function (id) { return document.getElementById(id); });
        },
        'querySelector-id-after-insert': function (n) {
            return lookedUpAfterEachInsertion(n, function (id) { return document.querySelector('#' + id); });
        },
        'named-global-after-insert': function (n) {
            return namedAfterEachInsertion(n, function () { return benchNamedTarget; });
        },
        'window-named-after-insert': function (n) {
            return namedAfterEachInsertion(n, function () { return window.benchNamedTarget; });
        },
        // The element found by its name as a global is the parent: n appendChild calls in a page of n
        // elements.
        'named-global-appendChild': function (n) {
            var c = filled(n);
            c.id = 'benchNamedParent';
            return function () {
                for (var i = 0; i < n; ++i)
                    benchNamedParent.appendChild(document.createElement('b'));
                return c.childNodes.length === 2 * n;
            };
        },
        // n reads of the window's length and of its frames by index in a page of n elements and four
        // frames that waits for its update (the reads come before the end of the script that built
        // it, as while a page loads).
        'frames-read-while-loading': function (n) {
            var c = filled(n);
            var frames = [];
            for (var k = 0; k < 4; ++k)
                frames.push(c.insertBefore(document.createElement('iframe'), c.childNodes[(k * n) >> 2]));
            return function () {
                var right = 0;
                for (var i = 0; i < n; ++i)
                    if (window.length === 4 && window[i & 3] === frames[i & 3].contentWindow)
                        ++right;
                return right === n;
            };
        },
        // n frames appended, the window's length read after each.
        'frames-length-after-each-frame': function (n) {
            var c = container();
            return function () {
                var right = 0;
                for (var i = 0; i < n; ++i) {
                    c.appendChild(document.createElement('iframe'));
                    if (window.length === i + 1)
                        ++right;
                }
                return right === n;
            };
        },
        'getElementById-after-className': function (n) {
            var c = container();
            for (var i = 0; i < n; ++i) {
                var made = document.createElement('span');
                made.id = 'idiom' + i;
                c.appendChild(made);
            }
            var other = c.appendChild(document.createElement('p'));
            return function () {
                var found = 0;
                for (var i = 0; i < n; ++i) {
                    other.className = 'k' + i;
                    if (document.getElementById('idiom' + i) !== null)
                        ++found;
                }
                return found === n;
            };
        },
        'appendData': function (n) {
            var c = container();
            var text = c.appendChild(document.createTextNode(''));
            return function () {
                for (var i = 0; i < n; ++i)
                    text.appendData('x');
                return text.length === n;
            };
        },
        'textContent-append': function (n) {
            var c = container();
            var p = c.appendChild(document.createElement('p'));
            return function () {
                for (var i = 0; i < n; ++i)
                    p.textContent += 'x';
                return p.textContent.length === n;
            };
        },
        'setProperty-custom': function (n) {
            var c = container();
            var el = c.appendChild(document.createElement('div'));
            return function () {
                for (var i = 0; i < n; ++i)
                    el.style.setProperty('--p' + i, String(i));
                return el.style.getPropertyValue('--p' + (n - 1)) === String(n - 1);
            };
        },
        'classList-add': function (n) {
            var c = container();
            var el = c.appendChild(document.createElement('div'));
            return function () {
                for (var i = 0; i < n; ++i)
                    el.classList.add('c' + i);
                return el.classList.length === n;
            };
        },
    };
})();

function benchDomIdiom(name, n) {
    // What a run stopped at the script limit left (its ids among them) goes before the next.
    while (benchDomContainers.length !== 0)
        benchDomContainers.pop().remove();
    var step = benchDomIdioms[name](n);
    var start = benchNow();
    var right = step();
    benchReport(name + '-' + n, benchNow() - start);
    if (!right)
        benchReport(name + '-' + n + '-wrong', 1);
    while (benchDomContainers.length !== 0)
        benchDomContainers.pop().remove();
}
