{ QSORT.PAS  -  Quicksort an array of integers

  QuickSort(A, 1, N) sorts A[1..N] into ascending order.  The
  middle element is the pivot, so lists that are already sorted
  (or sorted backwards) take no longer than random ones.  The
  routine recurses only into the smaller half and loops on the
  larger one, which keeps the stack depth below 16 levels for any
  array that fits in memory.  Change IntArray and the comparisons
  to sort other types.  No units needed. }

const
  MaxItems = 10000;

type
  IntArray = array[1..MaxItems] of Integer;

procedure QuickSort(var A: IntArray; Lo, Hi: Integer);
var
  I, J, Pivot, T: Integer;
begin
  while Lo < Hi do
  begin
    Pivot := A[(Lo + Hi) div 2];
    I := Lo;
    J := Hi;
    repeat
      while A[I] < Pivot do Inc(I);
      while A[J] > Pivot do Dec(J);
      if I <= J then
      begin
        T := A[I]; A[I] := A[J]; A[J] := T;
        Inc(I);
        Dec(J);
      end;
    until I > J;
    if J - Lo < Hi - I then
    begin
      QuickSort(A, Lo, J);
      Lo := I;
    end
    else
    begin
      QuickSort(A, I, Hi);
      Hi := J;
    end;
  end;
end;
