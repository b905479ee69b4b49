// Private fields and a private method read and written through class methods.
class Account {
    #balance = 0;
    #operations = 0;
    deposit(amount) {
        this.#balance += amount;
        this.#count();
        return this.#balance;
    }
    #count() {
        this.#operations++;
    }
    get operations() {
        return this.#operations;
    }
}
const account = new Account();
const rounds = benchQuick ? 10000 : 1000000;
let sum = 0;
for (let i = 0; i < rounds; i++)
    sum = account.deposit(i & 3);
print(sum + " " + account.operations);
