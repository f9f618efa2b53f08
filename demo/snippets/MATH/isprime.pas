{ ISPRIME.PAS  -  Test whether a number is prime

  IsPrime tries the divisors 2, 3 and then 5, 7, 11, 13, 17, ...
  (the numbers 6k - 1 and 6k + 1) up to the square root of N.
  That is about a third of the odd numbers, and fast enough for
  any LongInt: at most some 15,000 divisions.  Numbers below 2 are
  not prime.  No units needed. }

function IsPrime(N: LongInt): Boolean;
var
  D: LongInt;
begin
  IsPrime := False;
  if N < 2 then
    Exit;
  if N < 4 then
  begin
    IsPrime := True;
    Exit;
  end;
  if (N mod 2 = 0) or (N mod 3 = 0) then
    Exit;
  D := 5;
  while D <= N div D do
  begin
    if (N mod D = 0) or (N mod (D + 2) = 0) then
      Exit;
    Inc(D, 6);
  end;
  IsPrime := True;
end;
