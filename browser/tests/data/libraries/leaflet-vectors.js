// Lines cut from Leaflet 1.9.4 (BSD-2-Clause): its feature checks, the renderer choice of
// Map._createRenderer, and the canvas renderer's drawing of a polygon and a circle
// (Canvas._updatePoly, _updateCircle, _fillStroke), on a 100 x 100 canvas. leafletProbe() gives
// "svg S canvas C renderer R | P" with P the RGBA of a few pixels.
function leafletProbe() {
  function svgCreate(name) { return document.createElementNS('http://www.w3.org/2000/svg', name); }
  var svg = !!(document.createElementNS && svgCreate('svg').createSVGRect);
  var canvas = !!document.createElement('canvas').getContext;
  // Map._createRenderer: (preferCanvas && canvas(options)) || svg(options), each null when unsupported.
  function chooseRenderer(preferCanvas) {
    return (preferCanvas && (canvas ? 'canvas' : null)) || (svg ? 'svg' : null);
  }
  var el = document.createElement('canvas');
  el.width = el.height = 100;
  var ctx = el.getContext('2d');
  function fillStroke(options) {
    if (options.fill) {
      ctx.globalAlpha = options.fillOpacity;
      ctx.fillStyle = options.fillColor || options.color;
      ctx.fill(options.fillRule || 'evenodd');
    }
    if (options.stroke && options.weight !== 0) {
      if (ctx.setLineDash) {
        ctx.setLineDash(options._dashArray || []);
      }
      ctx.globalAlpha = options.opacity;
      ctx.lineWidth = options.weight;
      ctx.strokeStyle = options.color;
      ctx.lineCap = options.lineCap;
      ctx.lineJoin = options.lineJoin;
      ctx.stroke();
    }
  }
  var pathOptions = {stroke: true, color: '#ff0000', weight: 3, opacity: 1, lineCap: 'round', lineJoin: 'round',
                     fill: true, fillColor: null, fillOpacity: 0.2, fillRule: 'evenodd'};
  // A polygon's ring, as _updatePoly draws its parts.
  var parts = [[{x: 10, y: 10}, {x: 60, y: 10}, {x: 60, y: 60}, {x: 10, y: 60}]];
  ctx.beginPath();
  for (var i = 0; i < parts.length; i++) {
    for (var j = 0; j < parts[i].length; j++) {
      ctx[j ? 'lineTo' : 'moveTo'](parts[i][j].x, parts[i][j].y);
    }
    ctx.closePath();
  }
  fillStroke(pathOptions);
  // A circle, as _updateCircle draws one of radius 15 at (75, 75).
  pathOptions.color = '#0000ff';
  ctx.beginPath();
  ctx.arc(75, 75 / 1, 15, 0, Math.PI * 2, false);
  fillStroke(pathOptions);
  function px(x, y) { return Array.prototype.join.call(ctx.getImageData(x, y, 1, 1).data, ','); }
  return 'svg ' + svg + ' canvas ' + canvas + ' renderer ' + chooseRenderer(false) + '/' + chooseRenderer(true) +
         ' | ' + [px(35, 35), px(10, 35), px(35, 60), px(75, 75), px(90, 75), px(95, 95)].join(' ');
}
