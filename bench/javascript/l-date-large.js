// Dates inside the range but past the years the system's calendar names, set and read in local
// time. Prints the sum of their years.
var n = benchQuick ? 2000 : 20000;
var years = 0;
var start = new Date(2000, 0, 1, 12).getTime();
var d = new Date(start);
for (var i = 0; i < n; i++) {
  d.setTime(start);
  d.setMinutes(1e11 + i * 1e5);
  years += d.getFullYear();
}
print(years);
