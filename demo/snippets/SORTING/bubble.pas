{ BUBBLE.PAS  -  Bubble sort an array of integers

  BubbleSort(A, N) sorts A[1..N] into ascending order by swapping
  neighbours that are out of order, pass after pass, until a pass
  makes no swap.  Simple, but slow for more than a few hundred
  elements.  No units needed. }

const
  MaxItems = 1000;

type
  IntArray = array[1..MaxItems] of Integer;

procedure BubbleSort(var A: IntArray; N: Integer);
var
  I, T: Integer;
  Swapped: Boolean;
begin
  repeat
    Swapped := False;
    for I := 1 to N - 1 do
      if A[I] > A[I + 1] then
      begin
        T := A[I];
        A[I] := A[I + 1];
        A[I + 1] := T;
        Swapped := True;
      end;
  until not Swapped;
end;
