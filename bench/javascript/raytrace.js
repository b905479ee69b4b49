// A ray tracer: spheres and a checkered floor lit by two lights, with shadows and reflections.
// Many small vector objects made and dropped, method calls and floating-point arithmetic.
function Vector(x, y, z) {
    this.x = x;
    this.y = y;
    this.z = z;
}
Vector.prototype.add = function (v) {
    return new Vector(this.x + v.x, this.y + v.y, this.z + v.z);
};
Vector.prototype.sub = function (v) {
    return new Vector(this.x - v.x, this.y - v.y, this.z - v.z);
};
Vector.prototype.scale = function (k) {
    return new Vector(this.x * k, this.y * k, this.z * k);
};
Vector.prototype.times = function (v) {
    return new Vector(this.x * v.x, this.y * v.y, this.z * v.z);
};
Vector.prototype.dot = function (v) {
    return this.x * v.x + this.y * v.y + this.z * v.z;
};
Vector.prototype.length = function () {
    return Math.sqrt(this.dot(this));
};
Vector.prototype.normalized = function () {
    return this.scale(1 / this.length());
};

var EPSILON = 1e-4;

function Sphere(center, radius, color, reflection) {
    this.center = center;
    this.radius = radius;
    this.color = color;
    this.reflection = reflection;
}
// The distance along the ray to the nearest hit in front of its origin, or -1.
Sphere.prototype.intersect = function (origin, direction) {
    var toOrigin = origin.sub(this.center);
    var b = toOrigin.dot(direction);
    var c = toOrigin.dot(toOrigin) - this.radius * this.radius;
    var discriminant = b * b - c;
    if (discriminant < 0)
        return -1;
    var root = Math.sqrt(discriminant);
    var t = -b - root;
    if (t > EPSILON)
        return t;
    t = -b + root;
    return t > EPSILON ? t : -1;
};
Sphere.prototype.normalAt = function (point) {
    return point.sub(this.center).normalized();
};
Sphere.prototype.colorAt = function () {
    return this.color;
};

function Floor(height, reflection) {
    this.height = height;
    this.reflection = reflection;
    this.up = new Vector(0, 1, 0);
    this.light = new Vector(0.9, 0.9, 0.9);
    this.dark = new Vector(0.15, 0.15, 0.2);
}
Floor.prototype.intersect = function (origin, direction) {
    if (Math.abs(direction.y) < EPSILON)
        return -1;
    var t = (this.height - origin.y) / direction.y;
    return t > EPSILON ? t : -1;
};
Floor.prototype.normalAt = function () {
    return this.up;
};
Floor.prototype.colorAt = function (point) {
    return (Math.floor(point.x) + Math.floor(point.z)) % 2 === 0 ? this.light : this.dark;
};

function Light(position, color) {
    this.position = position;
    this.color = color;
}

var scene = [
    new Sphere(new Vector(0, 1, 3), 1, new Vector(0.9, 0.2, 0.2), 0.3),
    new Sphere(new Vector(-2, 0.7, 4), 0.7, new Vector(0.2, 0.8, 0.3), 0.2),
    new Sphere(new Vector(2, 1.5, 5), 1.5, new Vector(0.3, 0.4, 0.9), 0.5),
    new Floor(0, 0.25)
];
var lights = [new Light(new Vector(-5, 8, -3), new Vector(0.8, 0.8, 0.8)),
              new Light(new Vector(6, 5, 0), new Vector(0.4, 0.35, 0.3))];
var sky = new Vector(0.4, 0.6, 0.9);
var ambient = 0.1;

function nearest(origin, direction) {
    var best = -1, hit = null;
    for (var i = 0; i < scene.length; i++) {
        var t = scene[i].intersect(origin, direction);
        if (t > 0 && (best < 0 || t < best)) {
            best = t;
            hit = scene[i];
        }
    }
    return hit === null ? null : { object: hit, distance: best };
}

function shadowed(point, toLight, distance) {
    for (var i = 0; i < scene.length; i++) {
        var t = scene[i].intersect(point, toLight);
        if (t > 0 && t < distance)
            return true;
    }
    return false;
}

function trace(origin, direction, depth) {
    var hit = nearest(origin, direction);
    if (hit === null)
        return sky;
    var object = hit.object;
    var point = origin.add(direction.scale(hit.distance));
    var normal = object.normalAt(point);
    var base = object.colorAt(point);
    var color = base.scale(ambient);
    for (var i = 0; i < lights.length; i++) {
        var toLight = lights[i].position.sub(point);
        var distance = toLight.length();
        toLight = toLight.scale(1 / distance);
        if (shadowed(point, toLight, distance))
            continue;
        var diffuse = normal.dot(toLight);
        if (diffuse > 0)
            color = color.add(base.times(lights[i].color).scale(diffuse));
        var halfway = toLight.sub(direction).normalized();
        var specular = normal.dot(halfway);
        if (specular > 0)
            color = color.add(lights[i].color.scale(Math.pow(specular, 40)));
    }
    if (object.reflection > 0 && depth < 3) {
        var reflected = direction.sub(normal.scale(2 * direction.dot(normal)));
        color = color.add(trace(point, reflected, depth + 1).scale(object.reflection));
    }
    return color;
}

function channel(value) {
    return value >= 1 ? 255 : value <= 0 ? 0 : (value * 255) | 0;
}

function render(width, height) {
    var eye = new Vector(0, 1.5, -4);
    var checksum = 0;
    for (var y = 0; y < height; y++) {
        for (var x = 0; x < width; x++) {
            var direction = new Vector((x - width / 2) / width, (height / 2 - y) / height, 1).normalized();
            var color = trace(eye, direction, 0);
            checksum = (checksum * 31 + channel(color.x) * 65536 + channel(color.y) * 256 + channel(color.z)) % 1000000007;
        }
    }
    return checksum;
}

var size = benchQuick ? 24 : 128;
print(render(size, size));
