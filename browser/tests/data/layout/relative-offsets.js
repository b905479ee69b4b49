// Relative offsets leave layout alone: each case's markup holds one element of class "r", laid out
// relative with no offset and then with top T and left L. runAll(T, L) gives a line a case,
// "label | unchanged | scroll DX,DY" when every box kept its size and place but the offset one and
// its descendants, which moved by exactly (L, T), and the scroller's scroll size grew by DX, DY;
// otherwise the boxes that differ. The page is a 420 x 300 overflow:hidden #scroller holding a
// 400 px wide #host. relative-offsets.txt holds headless Chromium's lines for (-20, 7) then (20, 7).
// Each case's markup holds one element with class "r" whose style gets "position:relative;top:T;left:L".
var cases = [
 ['block in inline-block', 'x<span style="display:inline-block;height:.8em"><span class=r style="display:block">2</span></span>y'],
 ['inline-block auto height', 'x<span style="display:inline-block"><span class=r style="display:block">2</span></span>y'],
 ['inline-block itself', 'x<span class=r style="display:inline-block">2</span>y'],
 ['nested blocks in inline-block', 'x<span style="display:inline-block"><span style="display:block"><span class=r style="display:block">2</span></span></span>y'],
 ['inline in line', 'x<span class=r>2</span>y'],
 ['block in block', '<div><div class=r>a</div><div>b</div></div><div>c</div>'],
 ['float', '<div><div class=r style="float:left;width:50px;height:50px"></div>text beside the float that wraps around it and on</div>'],
 ['table cell content', '<table><tr><td><div class=r>a</div></td><td>b</td></tr></table><div>after</div>'],
 ['table cell baseline', '<table><tr><td style="vertical-align:baseline"><div class=r>a</div></td><td style="vertical-align:baseline;font-size:40px">b</td></tr></table>'],
 ['flex item', '<div style="display:flex;align-items:baseline"><div class=r>a</div><div style="font-size:40px">b</div></div><div>after</div>'],
 ['flex item child', '<div style="display:flex;align-items:baseline"><div><div class=r>a</div></div><div style="font-size:40px">b</div></div>'],
 ['grid item child', '<div style="display:grid;grid-template-columns:1fr 1fr;align-items:baseline"><div><div class=r>a</div></div><div style="font-size:40px">b</div></div>'],
 ['inline-flex in line', 'x<span style="display:inline-flex"><span class=r>2</span></span>y'],
 ['inline-table in line', 'x<span style="display:inline-table"><span style="display:table-cell"><span class=r style="display:block">2</span></span></span>y'],
 ['shrink-to-fit float', '<div style="float:left"><div class=r>wide text</div></div><div style="clear:both">after</div>'],
 ['float in a line', 'text before <span class=r style="float:left;width:50px;height:30px"></span>and text after the float that wraps'],
 ['float inside relative inline', 'a <span style="position:relative;top:5px">b <span class=r style="float:right;width:30px;height:30px"></span>c</span> d'],
 ['inline-table row', 'x<table style="display:inline-table"><tr class=r><td>2</td></tr></table>y'],
 ['inline-table cell', 'x<table style="display:inline-table"><tr><td class=r>2</td></tr></table>y'],
 ['table row group', '<table><tbody class=r><tr><td>a</td></tr></tbody></table><div>after</div>'],
 ['inline-grid item', 'x<span style="display:inline-grid"><span class=r>2</span></span>y'],
 ['percentage top in definite height', '<div style="height:100px"><div class=r style="height:10px">a</div></div>'],
 ['block with absolute child', '<div class=r>a<div style="position:absolute;top:0;width:10px;height:10px"></div></div><div>b</div>'],
 ['button content', 'x<button><span class=r style="display:block">2</span></button>y'],
 ['list item marker', '<ul><li><div class=r>a</div></li></ul>'],
 ['katex-like', 'x<span style="display:inline-block;height:.8em;vertical-align:top"><span class=r style="display:block;font-size:70%">2</span></span><span style="display:inline-block"><span style="display:block;height:1em"></span><span style="display:block">n</span></span>y'],
 ['block filling the scroller', '<div class=r style="width:420px;height:300px"></div>'],
 ['block below the end', '<div style="height:290px"></div><div class=r style="height:30px"></div>'],
];
function rects(root) {
  var list = [root].concat(Array.prototype.slice.call(root.querySelectorAll('*')));
  return list.map(function (e) { var b = e.getBoundingClientRect(); return [e, b.left, b.top, b.width, b.height]; });
}
function inside(e) { for (; e; e = e.parentElement) if (e.classList && e.classList.contains('r')) return true; return false; }
function runAll(T, L) {
var host = document.getElementById('host'), scroller = document.getElementById('scroller'), out = [];
for (var i = 0; i < cases.length; i++) {
  host.innerHTML = cases[i][1];
  host.querySelector('.r').style.position = 'relative';
  var before = rects(host);
  var sw = scroller.scrollWidth, sh = scroller.scrollHeight;
  host.querySelector('.r').style.top = T + 'px';
  host.querySelector('.r').style.left = L + 'px';
  var after = rects(host), diffs = [];
  var dsw = scroller.scrollWidth - sw, dsh = scroller.scrollHeight - sh;
  for (var j = 0; j < before.length; j++) {
    var moved = inside(before[j][0]);
    var dx = after[j][1] - before[j][1], dy = after[j][2] - before[j][2];
    var ok = after[j][3] === before[j][3] && after[j][4] === before[j][4] && (moved ? dx === L && dy === T : dx === 0 && dy === 0);
    if (!ok) diffs.push(before[j][0].tagName + '#' + j + ' moved ' + dx + ',' + dy + ' size ' + (after[j][3] - before[j][3]) + ',' + (after[j][4] - before[j][4]));
  }
  out.push(cases[i][0] + ' | ' + (diffs.length ? diffs.join('; ') : 'unchanged') + ' | scroll ' + dsw + ',' + dsh);
}
return out.join('\n');
}
