{ POWER.PAS  -  Raise a number to any power

  Turbo Pascal has no power operator.  Power(X, Y) computes X to
  the power Y as Exp(Y * Ln(X)) for positive X.  A negative X is
  allowed only with a whole-number Y (the sign then depends on
  whether Y is odd); IntPower does that case with repeated
  squaring, which is also exact for whole numbers.  0 to the power
  0 is taken as 1; 0 to a negative power divides by zero.  A
  negative X with a fractional Y has no real result and gives 0.
  No units needed. }

function IntPower(X: Real; N: LongInt): Real;
var
  R: Real;
  Neg: Boolean;
begin
  Neg := N < 0;
  N := Abs(N);
  R := 1.0;
  while N > 0 do
  begin
    if Odd(N) then
      R := R * X;
    X := X * X;
    N := N shr 1;
  end;
  if Neg then
    R := 1.0 / R;
  IntPower := R;
end;

function Power(X, Y: Real): Real;
begin
  if (Frac(Y) = 0.0) and (Abs(Y) <= 2147483647.0) then
    Power := IntPower(X, Trunc(Y))
  else if X > 0.0 then
    Power := Exp(Y * Ln(X))
  else
    Power := 0.0;
end;
