var other = $262.createRealm();
print(other.evalScript("var x = 40; x + 2"), other.global.x, other.global === $262.global, other.global.Array === Array);
print(typeof $262.IsHTMLDDA, $262.IsHTMLDDA == null, $262.IsHTMLDDA === undefined, $262.IsHTMLDDA());
var buffer = new ArrayBuffer(8);
$262.detachArrayBuffer(buffer);
print(buffer.byteLength, buffer.detached);
try { other.evalScript("throw new RangeError('inner')"); } catch (e) { print(e instanceof RangeError, e instanceof other.global.RangeError); }
try { other.evalScript("var = 1"); } catch (e) { print(e.constructor === other.global.SyntaxError); }
var ring = {}; ring.self = ring; ring = null; $262.gc();
print("done");
