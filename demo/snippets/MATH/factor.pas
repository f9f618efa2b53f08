{ FACTOR.PAS  -  Split a number into its prime factors

  FactorStr(360) returns '2^3 * 3^2 * 5'.  Each factor is divided
  out as often as it goes before the next divisor is tried, so
  only primes appear.  The search stops at the square root of what
  is left; a rest above 1 is itself prime.  Numbers below 2 are
  returned as they are.  No units needed. }

function FactorStr(N: LongInt): string;
var
  D, Count: LongInt;
  S, T: string;

  procedure AddFactor(F, E: LongInt);
  begin
    if S <> '' then
      S := S + ' * ';
    Str(F, T);
    S := S + T;
    if E > 1 then
    begin
      Str(E, T);
      S := S + '^' + T;
    end;
  end;

begin
  S := '';
  if N < 2 then
    Str(N, S)
  else
  begin
    D := 2;
    while D <= N div D do
    begin
      Count := 0;
      while N mod D = 0 do
      begin
        N := N div D;
        Inc(Count);
      end;
      if Count > 0 then
        AddFactor(D, Count);
      if D = 2 then
        D := 3
      else
        Inc(D, 2);
    end;
    if N > 1 then
      AddFactor(N, 1);
  end;
  FactorStr := S;
end;
