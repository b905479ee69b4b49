// Intl.DateTimeFormat.prototype.format of 10^5 instants in UTC, a date and time style and a pattern of
// fields, one formatter each (English).
const formats = [new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeStyle: "short", timeZone: "UTC" }),
                 new Intl.DateTimeFormat("en-US", { year: "numeric", month: "long", day: "numeric", weekday: "short",
                                                    hour: "2-digit", minute: "2-digit", timeZone: "UTC" })];
let length = 0;
for (let i = 0; i < 100000; i++)
    length += formats[i & 1].format(new Date(1e12 + i * 3600 * 1000 * 7.3)).length;
print("date-time-format " + length);
