// Promise.all of 10^5 promises, settled after the call, three times.
let rounds = 0, total = 0;
function round() {
    const resolvers = [];
    const promises = [];
    for (let i = 0; i < 100000; i++)
        promises.push(new Promise(resolve => resolvers.push(resolve)));
    const all = Promise.all(promises);
    for (let i = 0; i < resolvers.length; i++)
        resolvers[i](i);
    return all.then(values => {
        total += values.length + values[values.length - 1];
        if (++rounds < (typeof benchQuick !== "undefined" && benchQuick ? 1 : 3))
            return round();
        print("all " + total);
    });
}
round();
