{ JULIAN.PAS  -  Convert dates to day numbers and back

  DateToDays gives the Julian day number of a Gregorian date, a
  plain count of days (1 January 2000 is day 2451545).  Subtract
  two day numbers to get the days between two dates, add a number
  of days and convert back with DaysToDate to move a date forward.
  Valid for all dates from 1 March 4801 B.C. on.  No units needed. }

function DateToDays(Year, Month, Day: Integer): LongInt;
var
  A, Y, M: LongInt;
begin
  A := (14 - Month) div 12;
  Y := LongInt(Year) + 4800 - A;
  M := Month + 12 * A - 3;
  DateToDays := Day + (153 * M + 2) div 5 + 365 * Y + Y div 4
    - Y div 100 + Y div 400 - 32045;
end;

procedure DaysToDate(JD: LongInt; var Year, Month, Day: Integer);
var
  A, B, C, D, E, M: LongInt;
begin
  A := JD + 32044;
  B := (4 * A + 3) div 146097;
  C := A - 146097 * B div 4;
  D := (4 * C + 3) div 1461;
  E := C - 1461 * D div 4;
  M := (5 * E + 2) div 153;
  Day := E - (153 * M + 2) div 5 + 1;
  Month := M + 3 - 12 * (M div 10);
  Year := 100 * B + D - 4800 + M div 10;
end;
