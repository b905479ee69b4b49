// The node, attribute, range and event bindings under load, each loop timed on its own
// (--quick: a tenth of each count). Long loops run in slices of one task each, so that no single
// script entry runs for seconds; only the slices' own time is counted.
(function () {
    var scale = benchQuick ? 10 : 1;
    var sink = 0;
    var steps = [];

    // Runs body(i) for i in [0, count) in slices of at most slice calls, one task each, and
    // reports the summed time of the slices under name.
    function sliced(name, count, slice, body, then) {
        var spent = 0, done = 0;
        function run() {
            var start = benchNow();
            var end = Math.min(count, done + slice);
            for (; done < end; ++done)
                body(done);
            spent += benchNow() - start;
            if (done < count)
                setTimeout(run, 0);
            else {
                benchReport(name, spent);
                then();
            }
        }
        run();
    }

    // 10^5 classList writes, then 10^5 dataset writes, over 100 elements.
    steps.push(function (next) {
        var host = document.createElement('div');
        document.body.appendChild(host);
        var items = [];
        for (var i = 0; i < 100; ++i)
            items.push(host.appendChild(document.createElement('span')));
        var writes = 100000 / scale;
        var start = benchNow();
        for (var i = 0; i < writes; ++i) {
            var list = items[i % 100].classList;
            if (i % 3 === 0)
                list.add('c' + (i % 7));
            else if (i % 3 === 1)
                list.toggle('on');
            else
                list.remove('c' + ((i + 3) % 7));
        }
        benchReport('classList', benchNow() - start);
        start = benchNow();
        for (var i = 0; i < writes; ++i)
            items[i % 100].dataset['key' + (i % 5)] = 'v' + i;
        benchReport('dataset', benchNow() - start);
        sink += items[7].className.length + items[7].dataset.key2.length;
        host.remove();
        next();
    });

    // 10^3 insertions and removals in a list of 10^3 items while 10^4 live ranges point into it.
    steps.push(function (next) {
        var list = document.createElement('ul');
        document.body.appendChild(list);
        for (var i = 0; i < 1000; ++i)
            list.appendChild(document.createElement('li')).textContent = 'item ' + i;
        var ranges = [];
        var rangeCount = 10000 / scale;
        for (var i = 0; i < rangeCount; ++i) {
            var range = document.createRange();
            range.setStart(list, i % 1000);
            range.setEnd(list.childNodes[(i * 7) % 1000].firstChild, 2);
            ranges.push(range);
        }
        var mutations = 1000 / scale;
        var start = benchNow();
        for (var i = 0; i < mutations; ++i) {
            if (i % 2 === 0)
                list.insertBefore(document.createElement('li'), list.childNodes[(i * 13) % list.childNodes.length]);
            else
                list.removeChild(list.childNodes[(i * 17) % list.childNodes.length]);
        }
        benchReport('live-ranges', benchNow() - start);
        sink += ranges[rangeCount - 1].startOffset;
        list.remove();
        next();
    });

    // 10^6 dispatchEvent calls at the innermost of 20 nested elements; the event bubbles, with a
    // listener on the target and one on the outermost element.
    steps.push(function (next) {
        var outer = document.createElement('div');
        document.body.appendChild(outer);
        var node = outer;
        for (var depth = 1; depth < 20; ++depth)
            node = node.appendChild(document.createElement('div'));
        var calls = 0;
        function listener() { ++calls; }
        outer.addEventListener('bench', listener);
        node.addEventListener('bench', listener);
        var event = new Event('bench', { bubbles: true });
        var count = 1000000 / scale;
        sliced('dispatchEvent-20-deep', count, 100000, function () { node.dispatchEvent(event); }, function () {
            if (calls !== count * 2)
                benchReport('wrong-listener-calls', calls);
            outer.remove();
            next();
        });
    });

    // A to-do list: 10^3 items added (checkbox, label, delete button), every third ticked and
    // marked done, the open ones counted by selector, the done ones filtered out and then removed,
    // the rest renamed.
    steps.push(function (next) {
        var start = benchNow();
        var rounds = benchQuick ? 1 : 10;
        for (var round = 0; round < rounds; ++round) {
            var app = document.createElement('section');
            app.className = 'todo-app';
            var list = app.appendChild(document.createElement('ul'));
            document.body.appendChild(app);
            for (var i = 0; i < 1000; ++i) {
                var item = document.createElement('li');
                item.className = 'todo';
                item.dataset.id = String(i);
                var box = item.appendChild(document.createElement('input'));
                box.type = 'checkbox';
                var label = item.appendChild(document.createElement('label'));
                label.textContent = 'Task number ' + i;
                var remove = item.appendChild(document.createElement('button'));
                remove.textContent = 'x';
                list.appendChild(item);
            }
            var items = list.querySelectorAll('li.todo');
            for (var i = 0; i < items.length; i += 3) {
                items[i].querySelector('input').checked = true;
                items[i].classList.add('done');
            }
            sink += list.querySelectorAll('li.todo:not(.done)').length;
            var done = list.getElementsByClassName('done');
            for (var i = 0; i < done.length; ++i)
                done[i].hidden = true;
            while (done.length > 0)
                done[0].remove();
            var labels = list.querySelectorAll('label');
            for (var i = 0; i < labels.length; ++i)
                labels[i].textContent = labels[i].textContent.toUpperCase();
            sink += list.children.length;
            app.remove();
        }
        benchReport('todo-list', benchNow() - start);
        next();
    });

    // 100 about:blank iframes set up: inserted, their document given a body's content and read
    // back, then removed.
    steps.push(function (next) {
        var frames = 100 / scale;
        var start = benchNow();
        for (var i = 0; i < frames; ++i) {
            var frame = document.createElement('iframe');
            document.body.appendChild(frame);
            var inner = frame.contentWindow.document;
            inner.body.innerHTML = '<p>frame ' + i + '</p>';
            sink += inner.body.firstChild.textContent.length;
            frame.remove();
        }
        benchReport('iframe-setup', benchNow() - start);
        next();
    });

    var at = 0;
    function nextStep() {
        if (at < steps.length)
            steps[at++](nextStep);
        else {
            if (sink === 0)
                benchReport('wrong-results', sink);
            benchDone();
        }
    }
    nextStep();
})();
