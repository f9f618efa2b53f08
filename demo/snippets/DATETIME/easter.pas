{ EASTER.PAS  -  The date of Easter Sunday

  EasterSunday gives the month and day of Easter Sunday in the
  Gregorian calendar for any year from 1583 on (the anonymous
  Gregorian algorithm, integer arithmetic only):
    EasterSunday(1998, M, D)  gives  M = 4, D = 12
  No units needed. }

procedure EasterSunday(Year: Integer; var Month, Day: Integer);
var
  A, B, C, D, E, F, G, H, I, K, L, M: Integer;
begin
  A := Year mod 19;
  B := Year div 100;
  C := Year mod 100;
  D := B div 4;
  E := B mod 4;
  F := (B + 8) div 25;
  G := (B - F + 1) div 3;
  H := (19 * A + B - D - G + 15) mod 30;
  I := C div 4;
  K := C mod 4;
  L := (32 + 2 * E + 2 * I - H - K) mod 7;
  M := (A + 11 * H + 22 * L) div 451;
  Month := (H + L - 7 * M + 114) div 31;
  Day := (H + L - 7 * M + 114) mod 31 + 1;
end;
