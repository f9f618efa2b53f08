{ SHELLSRT.PAS  -  Shell sort for an array of strings

  ShellSort(A, N) sorts A[1..N] alphabetically.  It is an insertion
  sort over elements Gap apart, with the gap shrinking through the
  sequence 1, 4, 13, 40, 121, ... down to 1.  No recursion and no
  extra memory, and quick enough for a few thousand names.
  Comparison is by character code, so 'Zebra' sorts before 'apple';
  compare upper-cased copies to ignore case.  No units needed. }

const
  MaxNames = 500;

type
  NameStr = string[40];
  NameArray = array[1..MaxNames] of NameStr;

procedure ShellSort(var A: NameArray; N: Integer);
var
  Gap, I, J: Integer;
  T: NameStr;
begin
  Gap := 1;
  while Gap < N div 3 do
    Gap := Gap * 3 + 1;
  while Gap > 0 do
  begin
    for I := Gap + 1 to N do
    begin
      T := A[I];
      J := I;
      while (J > Gap) and (A[J - Gap] > T) do
      begin
        A[J] := A[J - Gap];
        Dec(J, Gap);
      end;
      A[J] := T;
    end;
    Gap := Gap div 3;
  end;
end;
