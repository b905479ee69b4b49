// An incremental constraint solver: chains and projections of variables tied by equality and
// scale constraints, re-planned as edit constraints come and go. Constructors with prototype
// chains, many small polymorphic method calls.
var REQUIRED = 0, STRONG_PREFERRED = 1, PREFERRED = 2, STRONG_DEFAULT = 3, NORMAL = 4, WEAK_DEFAULT = 5, WEAKEST = 6;

function stronger(a, b) {
    return a < b;
}
function weaker(a, b) {
    return a > b;
}
function weakestOf(a, b) {
    return weaker(a, b) ? a : b;
}

function inherit(child, parent) {
    child.prototype = Object.create(parent.prototype);
    child.prototype.constructor = child;
}

var planner = null;

// ---- constraints
function Constraint(strength) {
    this.strength = strength;
}

Constraint.prototype.addConstraint = function () {
    this.addToGraph();
    planner.incrementalAdd(this);
};

// Satisfies the constraint by choosing a method; answers the constraint it overrode, or null.
Constraint.prototype.satisfy = function (mark) {
    this.chooseMethod(mark);
    if (!this.isSatisfied()) {
        if (this.strength === REQUIRED)
            throw new Error("Could not satisfy a required constraint");
        return null;
    }
    this.markInputs(mark);
    var out = this.output();
    var overridden = out.determinedBy;
    if (overridden !== null)
        overridden.markUnsatisfied();
    out.determinedBy = this;
    if (!planner.addPropagate(this, mark))
        throw new Error("Cycle encountered");
    out.mark = mark;
    return overridden;
};

Constraint.prototype.destroyConstraint = function () {
    if (this.isSatisfied())
        planner.incrementalRemove(this);
    else
        this.removeFromGraph();
};

Constraint.prototype.isInput = function () {
    return false;
};

function UnaryConstraint(variable, strength) {
    Constraint.call(this, strength);
    this.myOutput = variable;
    this.satisfied = false;
    this.addConstraint();
}
inherit(UnaryConstraint, Constraint);

UnaryConstraint.prototype.addToGraph = function () {
    this.myOutput.addConstraint(this);
    this.satisfied = false;
};
UnaryConstraint.prototype.chooseMethod = function (mark) {
    this.satisfied = this.myOutput.mark !== mark && stronger(this.strength, this.myOutput.walkStrength);
};
UnaryConstraint.prototype.isSatisfied = function () {
    return this.satisfied;
};
UnaryConstraint.prototype.markInputs = function () {};
UnaryConstraint.prototype.output = function () {
    return this.myOutput;
};
UnaryConstraint.prototype.recalculate = function () {
    this.myOutput.walkStrength = this.strength;
    this.myOutput.stay = !this.isInput();
    if (this.myOutput.stay)
        this.execute();
};
UnaryConstraint.prototype.markUnsatisfied = function () {
    this.satisfied = false;
};
UnaryConstraint.prototype.inputsKnown = function () {
    return true;
};
UnaryConstraint.prototype.removeFromGraph = function () {
    this.myOutput.removeConstraint(this);
    this.satisfied = false;
};

function StayConstraint(variable, strength) {
    UnaryConstraint.call(this, variable, strength);
}
inherit(StayConstraint, UnaryConstraint);
StayConstraint.prototype.execute = function () {};

function EditConstraint(variable, strength) {
    UnaryConstraint.call(this, variable, strength);
}
inherit(EditConstraint, UnaryConstraint);
EditConstraint.prototype.isInput = function () {
    return true;
};
EditConstraint.prototype.execute = function () {};

var NONE = 0, FORWARD = 1, BACKWARD = 2;

function BinaryConstraint(v1, v2, strength) {
    Constraint.call(this, strength);
    this.v1 = v1;
    this.v2 = v2;
    this.direction = NONE;
    this.addConstraint();
}
inherit(BinaryConstraint, Constraint);

BinaryConstraint.prototype.chooseMethod = function (mark) {
    if (this.v1.mark === mark) {
        this.direction = this.v2.mark !== mark && stronger(this.strength, this.v2.walkStrength) ? FORWARD : NONE;
        return;
    }
    if (this.v2.mark === mark) {
        this.direction = this.v1.mark !== mark && stronger(this.strength, this.v1.walkStrength) ? BACKWARD : NONE;
        return;
    }
    if (weaker(this.v1.walkStrength, this.v2.walkStrength))
        this.direction = stronger(this.strength, this.v1.walkStrength) ? BACKWARD : NONE;
    else
        this.direction = stronger(this.strength, this.v2.walkStrength) ? FORWARD : BACKWARD;
};
BinaryConstraint.prototype.addToGraph = function () {
    this.v1.addConstraint(this);
    this.v2.addConstraint(this);
    this.direction = NONE;
};
BinaryConstraint.prototype.isSatisfied = function () {
    return this.direction !== NONE;
};
BinaryConstraint.prototype.markInputs = function (mark) {
    this.input().mark = mark;
};
BinaryConstraint.prototype.input = function () {
    return this.direction === FORWARD ? this.v1 : this.v2;
};
BinaryConstraint.prototype.output = function () {
    return this.direction === FORWARD ? this.v2 : this.v1;
};
BinaryConstraint.prototype.recalculate = function () {
    var input = this.input(), out = this.output();
    out.walkStrength = weakestOf(this.strength, input.walkStrength);
    out.stay = input.stay;
    if (out.stay)
        this.execute();
};
BinaryConstraint.prototype.markUnsatisfied = function () {
    this.direction = NONE;
};
BinaryConstraint.prototype.inputsKnown = function (mark) {
    var input = this.input();
    return input.mark === mark || input.stay || input.determinedBy === null;
};
BinaryConstraint.prototype.removeFromGraph = function () {
    this.v1.removeConstraint(this);
    this.v2.removeConstraint(this);
    this.direction = NONE;
};

// v2 = v1 * scale + offset, kept both ways.
function ScaleConstraint(source, scale, offset, destination, strength) {
    this.direction = NONE;
    this.scale = scale;
    this.offset = offset;
    BinaryConstraint.call(this, source, destination, strength);
}
inherit(ScaleConstraint, BinaryConstraint);

ScaleConstraint.prototype.addToGraph = function () {
    BinaryConstraint.prototype.addToGraph.call(this);
    this.scale.addConstraint(this);
    this.offset.addConstraint(this);
};
ScaleConstraint.prototype.removeFromGraph = function () {
    BinaryConstraint.prototype.removeFromGraph.call(this);
    this.scale.removeConstraint(this);
    this.offset.removeConstraint(this);
};
ScaleConstraint.prototype.markInputs = function (mark) {
    BinaryConstraint.prototype.markInputs.call(this, mark);
    this.scale.mark = this.offset.mark = mark;
};
ScaleConstraint.prototype.execute = function () {
    if (this.direction === FORWARD)
        this.v2.value = this.v1.value * this.scale.value + this.offset.value;
    else
        this.v1.value = (this.v2.value - this.offset.value) / this.scale.value;
};
ScaleConstraint.prototype.recalculate = function () {
    var input = this.input(), out = this.output();
    out.walkStrength = weakestOf(this.strength, input.walkStrength);
    out.stay = input.stay && this.scale.stay && this.offset.stay;
    if (out.stay)
        this.execute();
};

function EqualityConstraint(v1, v2, strength) {
    BinaryConstraint.call(this, v1, v2, strength);
}
inherit(EqualityConstraint, BinaryConstraint);
EqualityConstraint.prototype.execute = function () {
    this.output().value = this.input().value;
};

// ---- variables
function Variable(name, value) {
    this.name = name;
    this.value = value;
    this.constraints = [];
    this.determinedBy = null;
    this.mark = 0;
    this.walkStrength = WEAKEST;
    this.stay = true;
}
Variable.prototype.addConstraint = function (constraint) {
    this.constraints.push(constraint);
};
Variable.prototype.removeConstraint = function (constraint) {
    var kept = [];
    for (var i = 0; i < this.constraints.length; i++)
        if (this.constraints[i] !== constraint)
            kept.push(this.constraints[i]);
    this.constraints = kept;
    if (this.determinedBy === constraint)
        this.determinedBy = null;
};

// ---- the planner
function Planner() {
    this.currentMark = 0;
}

Planner.prototype.newMark = function () {
    return ++this.currentMark;
};

Planner.prototype.incrementalAdd = function (constraint) {
    var mark = this.newMark();
    var overridden = constraint.satisfy(mark);
    while (overridden !== null)
        overridden = overridden.satisfy(mark);
};

Planner.prototype.incrementalRemove = function (constraint) {
    var out = constraint.output();
    constraint.markUnsatisfied();
    constraint.removeFromGraph();
    var unsatisfied = this.removePropagateFrom(out);
    for (var strength = REQUIRED; strength <= WEAKEST; strength++)
        for (var i = 0; i < unsatisfied.length; i++)
            if (unsatisfied[i].strength === strength)
                this.incrementalAdd(unsatisfied[i]);
};

Planner.prototype.makePlan = function (sources) {
    var mark = this.newMark();
    var plan = [];
    var todo = sources;
    for (var next = 0; next < todo.length; next++) {
        var constraint = todo[next];
        if (constraint.output().mark !== mark && constraint.inputsKnown(mark)) {
            plan.push(constraint);
            constraint.output().mark = mark;
            this.addConstraintsConsumingTo(constraint.output(), todo);
        }
    }
    return plan;
};

Planner.prototype.extractPlanFromConstraints = function (constraints) {
    var sources = [];
    for (var i = 0; i < constraints.length; i++)
        if (constraints[i].isInput() && constraints[i].isSatisfied())
            sources.push(constraints[i]);
    return this.makePlan(sources);
};

Planner.prototype.addPropagate = function (constraint, mark) {
    var todo = [constraint];
    while (todo.length > 0) {
        var d = todo.pop();
        if (d.output().mark === mark) {
            this.incrementalRemove(constraint);
            return false;
        }
        d.recalculate();
        this.addConstraintsConsumingTo(d.output(), todo);
    }
    return true;
};

Planner.prototype.removePropagateFrom = function (out) {
    out.determinedBy = null;
    out.walkStrength = WEAKEST;
    out.stay = true;
    var unsatisfied = [];
    var todo = [out];
    while (todo.length > 0) {
        var v = todo.pop();
        for (var i = 0; i < v.constraints.length; i++)
            if (!v.constraints[i].isSatisfied())
                unsatisfied.push(v.constraints[i]);
        var determining = v.determinedBy;
        for (var j = 0; j < v.constraints.length; j++) {
            var next = v.constraints[j];
            if (next !== determining && next.isSatisfied()) {
                next.recalculate();
                todo.push(next.output());
            }
        }
    }
    return unsatisfied;
};

Planner.prototype.addConstraintsConsumingTo = function (v, collection) {
    var determining = v.determinedBy;
    for (var i = 0; i < v.constraints.length; i++) {
        var c = v.constraints[i];
        if (c !== determining && c.isSatisfied())
            collection.push(c);
    }
};

function executePlan(plan) {
    for (var i = 0; i < plan.length; i++)
        plan[i].execute();
}

// ---- the two workloads
function chainTest(n) {
    planner = new Planner();
    var previous = null, first = null, last = null;
    for (var i = 0; i <= n; i++) {
        var v = new Variable("v" + i, 0);
        if (previous !== null)
            new EqualityConstraint(previous, v, REQUIRED);
        if (i === 0)
            first = v;
        if (i === n)
            last = v;
        previous = v;
    }
    new StayConstraint(last, STRONG_DEFAULT);
    var edit = new EditConstraint(first, PREFERRED);
    var plan = planner.extractPlanFromConstraints([edit]);
    for (var k = 0; k < 100; k++) {
        first.value = k;
        executePlan(plan);
        if (last.value !== k)
            throw new Error("Chain test failed");
    }
    return last.value;
}

function change(variable, value) {
    var edit = new EditConstraint(variable, PREFERRED);
    var plan = planner.extractPlanFromConstraints([edit]);
    for (var i = 0; i < 10; i++) {
        variable.value = value;
        executePlan(plan);
    }
    edit.destroyConstraint();
}

function projectionTest(n) {
    planner = new Planner();
    var scale = new Variable("scale", 10), offset = new Variable("offset", 1000);
    var source = null, destination = null, destinations = [];
    for (var i = 0; i < n; i++) {
        source = new Variable("src" + i, i);
        destination = new Variable("dst" + i, i);
        destinations.push(destination);
        new StayConstraint(source, NORMAL);
        new ScaleConstraint(source, scale, offset, destination, REQUIRED);
    }
    change(source, 17);
    if (destination.value !== 1170)
        throw new Error("Projection test 1 failed");
    change(destination, 1050);
    if (source.value !== 5)
        throw new Error("Projection test 2 failed");
    change(scale, 5);
    for (var j = 0; j < n - 1; j++)
        if (destinations[j].value !== j * 5 + 1000)
            throw new Error("Projection test 3 failed");
    change(offset, 2000);
    for (var k = 0; k < n - 1; k++)
        if (destinations[k].value !== k * 5 + 2000)
            throw new Error("Projection test 4 failed");
    return destinations[n - 1].value;
}

var total = 0;
for (var round = 0, rounds = benchQuick ? 2 : 60; round < rounds; round++)
    total += chainTest(100) + projectionTest(100);
print(total);
