{ GCD.PAS  -  Greatest common divisor and least common multiple

  GCD uses Euclid's algorithm: replace the larger number by the
  remainder of the division until the remainder is 0.  The result
  is never negative; GCD(0, 0) is 0.  LCM divides before it
  multiplies, so it overflows only when the result itself does not
  fit a LongInt.  Useful for reducing fractions:
      G := GCD(Num, Den);  Num := Num div G;  Den := Den div G;
  No units needed. }

function GCD(A, B: LongInt): LongInt;
var
  T: LongInt;
begin
  A := Abs(A);
  B := Abs(B);
  while B <> 0 do
  begin
    T := A mod B;
    A := B;
    B := T;
  end;
  GCD := A;
end;

function LCM(A, B: LongInt): LongInt;
begin
  if (A = 0) or (B = 0) then
    LCM := 0
  else
    LCM := Abs(A div GCD(A, B) * B);
end;
