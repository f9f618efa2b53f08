{ INSSORT.PAS  -  Insertion sort, the fastest way for short lists

  InsertionSort(A, N) sorts A[1..N] into ascending order.  Each
  element is taken out and moved down past the larger ones before
  it, so a list that is already nearly in order is sorted in one
  quick pass.  For up to 20 or 30 elements it beats Quicksort, and
  it is stable: equal elements keep their order.  A replacement
  for the bubble sort, which does far more swapping for the same
  result.  No units needed. }

const
  MaxItems = 1000;

type
  IntArray = array[1..MaxItems] of Integer;

procedure InsertionSort(var A: IntArray; N: Integer);
var
  I, J, T: Integer;
begin
  for I := 2 to N do
  begin
    T := A[I];
    J := I - 1;
    while (J >= 1) and (A[J] > T) do
    begin
      A[J + 1] := A[J];
      Dec(J);
    end;
    A[J + 1] := T;
  end;
end;
