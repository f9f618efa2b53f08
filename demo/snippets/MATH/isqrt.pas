{ ISQRT.PAS  -  Integer square root without floating point

  ISqrt returns the largest R with R * R <= N, for any LongInt
  N >= 0, by Newton's method on integers; no 8087 and no Real
  arithmetic needed:
    ISqrt(99) = 9,  ISqrt(100) = 10
  No units needed. }

function ISqrt(N: LongInt): LongInt;
var
  X, Y: LongInt;
begin
  if N < 2 then
  begin
    ISqrt := N;
    Exit;
  end;
  X := N;
  Y := (X + 1) div 2;
  while Y < X do
  begin
    X := Y;
    Y := (X + N div X) div 2;
  end;
  ISqrt := X;
end;
