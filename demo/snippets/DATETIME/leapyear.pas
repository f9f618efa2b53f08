{ LEAPYEAR.PAS  -  Leap years and the length of a month

  IsLeapYear follows the Gregorian rule: every fourth year is a
  leap year, except whole centuries, except every fourth century.
  So 1996 and 2000 are leap years, 1900 and 1997 are not.
  DaysInMonth(2, 1996) gives 29; a month outside 1..12 gives 0.
  No units needed. }

function IsLeapYear(Year: Word): Boolean;
begin
  IsLeapYear := ((Year mod 4 = 0) and (Year mod 100 <> 0))
    or (Year mod 400 = 0);
end;

function DaysInMonth(Month, Year: Word): Word;
begin
  case Month of
    1, 3, 5, 7, 8, 10, 12: DaysInMonth := 31;
    4, 6, 9, 11: DaysInMonth := 30;
    2: if IsLeapYear(Year) then
         DaysInMonth := 29
       else
         DaysInMonth := 28;
  else
    DaysInMonth := 0;
  end;
end;
