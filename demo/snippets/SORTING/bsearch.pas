{ BSEARCH.PAS  -  Binary search in a sorted array

  BinarySearch(A, N, Key) looks for Key in A[1..N], which must be
  sorted in ascending order, and returns its index, or 0 when Key
  is not there.  Each step halves the range, so 10,000 elements
  need at most 14 comparisons.  When Key occurs more than once,
  the index of any one of them may come back.  No units needed. }

const
  MaxKeys = 10000;

type
  KeyArray = array[1..MaxKeys] of LongInt;

function BinarySearch(var A: KeyArray; N: Integer; Key: LongInt): Integer;
var
  Lo, Hi, Mid: Integer;
begin
  BinarySearch := 0;
  Lo := 1;
  Hi := N;
  while Lo <= Hi do
  begin
    Mid := Lo + (Hi - Lo) div 2;
    if A[Mid] = Key then
    begin
      BinarySearch := Mid;
      Exit;
    end;
    if A[Mid] < Key then
      Lo := Mid + 1
    else
      Hi := Mid - 1;
  end;
end;
