// An operating system's task scheduler simulated: tasks of four kinds pass packets through
// queues; a workout for method calls, property access and object linking.
var ID_IDLE = 0, ID_WORKER = 1, ID_HANDLER_A = 2, ID_HANDLER_B = 3, ID_DEVICE_A = 4, ID_DEVICE_B = 5;
var TASK_COUNT = 6;
var KIND_DEVICE = 0, KIND_WORK = 1;
var DATA_SIZE = 4;

// Task states: bits for runnable (a packet waits), suspended and held.
var STATE_RUNNING = 0, STATE_RUNNABLE = 1, STATE_SUSPENDED = 2, STATE_HELD = 4;
var STATE_SUSPENDED_RUNNABLE = STATE_SUSPENDED | STATE_RUNNABLE;

function Packet(link, id, kind) {
    this.link = link;
    this.id = id;
    this.kind = kind;
    this.a1 = 0;
    this.a2 = [0, 0, 0, 0];
}

// Appends this packet to the queue and answers the queue's head.
Packet.prototype.appendTo = function (queue) {
    this.link = null;
    if (queue === null)
        return this;
    var last = queue;
    while (last.link !== null)
        last = last.link;
    last.link = this;
    return queue;
};

function TaskControlBlock(link, id, priority, queue, task) {
    this.link = link;
    this.id = id;
    this.priority = priority;
    this.queue = queue;
    this.task = task;
    this.state = queue === null ? STATE_SUSPENDED : STATE_SUSPENDED_RUNNABLE;
}

TaskControlBlock.prototype.isHeldOrSuspended = function () {
    return (this.state & STATE_HELD) !== 0 || this.state === STATE_SUSPENDED;
};

TaskControlBlock.prototype.run = function () {
    var packet = null;
    if (this.state === STATE_SUSPENDED_RUNNABLE) {
        packet = this.queue;
        this.queue = packet.link;
        this.state = this.queue === null ? STATE_RUNNING : STATE_RUNNABLE;
    }
    return this.task.run(packet);
};

// Gives the packet to this task; answers the task to run next.
TaskControlBlock.prototype.receive = function (sender, packet) {
    if (this.queue === null) {
        this.queue = packet;
        this.state |= STATE_RUNNABLE;
        if (this.priority > sender.priority)
            return this;
    } else {
        this.queue = packet.appendTo(this.queue);
    }
    return sender;
};

function Scheduler() {
    this.queueCount = 0;
    this.holdCount = 0;
    this.blocks = new Array(TASK_COUNT);
    this.list = null;
    this.current = null;
    this.currentId = -1;
}

Scheduler.prototype.addTask = function (id, priority, queue, task) {
    this.current = new TaskControlBlock(this.list, id, priority, queue, task);
    this.list = this.current;
    this.blocks[id] = this.current;
};

Scheduler.prototype.schedule = function () {
    this.current = this.list;
    while (this.current !== null) {
        if (this.current.isHeldOrSuspended()) {
            this.current = this.current.link;
        } else {
            this.currentId = this.current.id;
            this.current = this.current.run();
        }
    }
};

Scheduler.prototype.release = function (id) {
    var block = this.blocks[id];
    block.state &= ~STATE_HELD;
    return block.priority > this.current.priority ? block : this.current;
};

Scheduler.prototype.holdCurrent = function () {
    this.holdCount++;
    this.current.state |= STATE_HELD;
    return this.current.link;
};

Scheduler.prototype.suspendCurrent = function () {
    this.current.state |= STATE_SUSPENDED;
    return this.current;
};

Scheduler.prototype.send = function (packet) {
    var block = this.blocks[packet.id];
    this.queueCount++;
    packet.link = null;
    packet.id = this.currentId;
    return block.receive(this.current, packet);
};

function IdleTask(scheduler, seed, count) {
    this.scheduler = scheduler;
    this.seed = seed;
    this.count = count;
}

IdleTask.prototype.run = function () {
    if (--this.count === 0)
        return this.scheduler.holdCurrent();
    if ((this.seed & 1) === 0) {
        this.seed >>= 1;
        return this.scheduler.release(ID_DEVICE_A);
    }
    this.seed = (this.seed >> 1) ^ 0xD008;
    return this.scheduler.release(ID_DEVICE_B);
};

function DeviceTask(scheduler) {
    this.scheduler = scheduler;
    this.pending = null;
}

DeviceTask.prototype.run = function (packet) {
    if (packet === null) {
        if (this.pending === null)
            return this.scheduler.suspendCurrent();
        var sent = this.pending;
        this.pending = null;
        return this.scheduler.send(sent);
    }
    this.pending = packet;
    return this.scheduler.holdCurrent();
};

function WorkerTask(scheduler, handler, letter) {
    this.scheduler = scheduler;
    this.handler = handler;
    this.letter = letter;
}

WorkerTask.prototype.run = function (packet) {
    if (packet === null)
        return this.scheduler.suspendCurrent();
    this.handler = this.handler === ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
    packet.id = this.handler;
    packet.a1 = 0;
    for (var i = 0; i < DATA_SIZE; i++) {
        if (++this.letter > 26)
            this.letter = 1;
        packet.a2[i] = this.letter;
    }
    return this.scheduler.send(packet);
};

function HandlerTask(scheduler) {
    this.scheduler = scheduler;
    this.work = null;
    this.devices = null;
}

HandlerTask.prototype.run = function (packet) {
    if (packet !== null) {
        if (packet.kind === KIND_WORK)
            this.work = packet.appendTo(this.work);
        else
            this.devices = packet.appendTo(this.devices);
    }
    if (this.work !== null) {
        var index = this.work.a1;
        if (index < DATA_SIZE) {
            if (this.devices !== null) {
                var device = this.devices;
                this.devices = device.link;
                device.a1 = this.work.a2[index];
                this.work.a1 = index + 1;
                return this.scheduler.send(device);
            }
        } else {
            var done = this.work;
            this.work = done.link;
            return this.scheduler.send(done);
        }
    }
    return this.scheduler.suspendCurrent();
};

function runRichards(count) {
    var scheduler = new Scheduler();
    scheduler.addTask(ID_IDLE, 0, null, new IdleTask(scheduler, 1, count));
    scheduler.current.state = STATE_RUNNING;
    var queue = new Packet(new Packet(null, ID_WORKER, KIND_WORK), ID_WORKER, KIND_WORK);
    scheduler.addTask(ID_WORKER, 1000, queue, new WorkerTask(scheduler, ID_HANDLER_A, 0));
    queue = new Packet(new Packet(new Packet(null, ID_DEVICE_A, KIND_DEVICE), ID_DEVICE_A, KIND_DEVICE), ID_DEVICE_A,
                       KIND_DEVICE);
    scheduler.addTask(ID_HANDLER_A, 2000, queue, new HandlerTask(scheduler));
    queue = new Packet(new Packet(new Packet(null, ID_DEVICE_B, KIND_DEVICE), ID_DEVICE_B, KIND_DEVICE), ID_DEVICE_B,
                       KIND_DEVICE);
    scheduler.addTask(ID_HANDLER_B, 3000, queue, new HandlerTask(scheduler));
    scheduler.addTask(ID_DEVICE_A, 4000, null, new DeviceTask(scheduler));
    scheduler.addTask(ID_DEVICE_B, 5000, null, new DeviceTask(scheduler));
    scheduler.schedule();
    return scheduler.queueCount + " " + scheduler.holdCount;
}

var result = "";
for (var round = 0, rounds = benchQuick ? 2 : 40; round < rounds; round++)
    result = runRichards(1000);
print(result);
