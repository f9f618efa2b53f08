{ WORDCNT.PAS  -  Count the words of a string and pick one out

  WordCount returns how many words S holds; ExtractWord returns the
  N-th of them (1 = first), or '' when there are fewer than N words.
  Words are runs of characters between the delimiters in Delims,
  so commas, tabs or slashes can separate words as well as spaces:
    WordCount('  one, two  three', [' ', ',']) = 3
  No units needed. }

type
  CharSet = set of Char;

function WordCount(const S: string; Delims: CharSet): Integer;
var
  I, Count: Integer;
begin
  Count := 0;
  for I := 1 to Length(S) do
    if not (S[I] in Delims) and ((I = 1) or (S[I - 1] in Delims)) then
      Inc(Count);
  WordCount := Count;
end;

function ExtractWord(N: Integer; const S: string; Delims: CharSet): string;
var
  I, Count, Start: Integer;
begin
  ExtractWord := '';
  Count := 0;
  I := 1;
  while I <= Length(S) do
  begin
    while (I <= Length(S)) and (S[I] in Delims) do
      Inc(I);
    Start := I;
    while (I <= Length(S)) and not (S[I] in Delims) do
      Inc(I);
    if I > Start then
    begin
      Inc(Count);
      if Count = N then
      begin
        ExtractWord := Copy(S, Start, I - Start);
        Exit;
      end;
    end;
  end;
end;
