// Dates far outside the range a date holds, through the constructor and the local setters: each
// is NaN. Prints how many of the calls gave NaN.
var n = benchQuick ? 200 : 2000;
var nan = 0;
for (var i = 0; i < n; i++) {
  if (isNaN(new Date(2020, 0, 1e20).getTime())) nan++;
  if (isNaN(new Date(0).setDate(1e20))) nan++;
  if (isNaN(new Date(8.64e15).setHours(0, 1e112))) nan++;
  if (isNaN(new Date(0).setSeconds(1e300))) nan++;
  if (isNaN(new Date(0).setMinutes(1e17 + i))) nan++;
}
print(nan);
