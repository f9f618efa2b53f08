{ TRIM.PAS  -  Strip leading and trailing blanks from a string

  LTrim removes leading blanks, RTrim trailing ones, Trim both.
  Spaces and tabs count as blanks.  No units needed. }

function LTrim(S: string): string;
var
  I: Integer;
begin
  I := 1;
  while (I <= Length(S)) and (S[I] in [' ', #9]) do
    Inc(I);
  LTrim := Copy(S, I, 255);
end;

function RTrim(S: string): string;
var
  I: Integer;
begin
  I := Length(S);
  while (I > 0) and (S[I] in [' ', #9]) do
    Dec(I);
  RTrim := Copy(S, 1, I);
end;

function Trim(S: string): string;
begin
  Trim := LTrim(RTrim(S));
end;
