{ DAYOFWK.PAS  -  Day of the week for any date

  DayOfWeek(1997, 11, 30) returns 0 for Sunday, 1 for Monday, ...
  6 for Saturday, the numbering that GetDate uses.  It works for
  every Gregorian date: January and February count as months 13
  and 14 of the year before, which puts the leap day at the end of
  the year.  DayName turns the number into its English name.
  No units needed. }

function DayOfWeek(Year, Month, Day: Integer): Integer;
var
  K, J: Integer;
begin
  if Month < 3 then
  begin
    Inc(Month, 12);
    Dec(Year);
  end;
  K := Year mod 100;
  J := Year div 100;
  { Zeller's congruence gives 0 for Saturday; shift to 0 = Sunday }
  DayOfWeek := (Day + (13 * (Month + 1)) div 5 + K + K div 4
    + J div 4 + 5 * J + 6) mod 7;
end;

function DayName(D: Integer): string;
const
  Names: array[0..6] of string[9] = ('Sunday', 'Monday', 'Tuesday',
    'Wednesday', 'Thursday', 'Friday', 'Saturday');
begin
  if (D >= 0) and (D <= 6) then
    DayName := Names[D]
  else
    DayName := '';
end;
